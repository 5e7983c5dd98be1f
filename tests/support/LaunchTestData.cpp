/*
 * Writes account and program rows with plain SQL into the open record store, without going through
 * the app's own model classes. Each function returns whether its statements succeeded.
 */
#include "support/LaunchTestData.h"

#include "Services/Storage/SecureDataService.h"

#include "kit/store/RecordStore.h"

namespace LaunchTestData {

// No token and an empty token differ: the first binds an empty SqlValue, the second is still
// encrypted.
bool storeAccount(const std::optional<QString>& token) {
    std::optional<QByteArray> encrypted;
    if (token) {
        // Encryption comes before any database work, so its failure leaves the stored account
        // untouched.
        encrypted = SecureDataService::shared().encryptPlaintext(*token);
        if (!encrypted)
            return false;
    }
    bool ok = false;
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        // Deleting first leaves the new row as the only account; the insert is skipped when the
        // delete fails.
        ok = db.execute("DELETE FROM Account") &&
             db.execute("INSERT INTO Account (identifier, account, encryptedAuthenticationToken, "
                        "customerIdentifier, createdAt, updatedAt, serverCreatedAt, "
                        "serverUpdatedAt) VALUES ('4207', 'maya.okafor@example.com', ?, '31', "
                        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', "
                        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
                        {encrypted ? kit::SqlValue(*encrypted) : kit::SqlValue()});
    });
    return ok;
}

bool storeProgram(const QString& identifier, int ordinal, const QString& masterTemplate) {
    bool ok = false;
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        // Nothing is deleted here, so repeated calls build up a list of programs. The name is
        // derived from the identifier: "12" is stored as "Program 12".
        ok = db.execute("INSERT INTO Program (identifier, ordinal, name, masterTemplate, "
                        "templateKey, customerTemplateIdentifier) VALUES (?, ?, ?, ?, "
                        "'TEMPLATE_A', '7')",
                        {kit::SqlValue(identifier), kit::SqlValue(qint64(ordinal)),
                         kit::SqlValue(QStringLiteral("Program ") + identifier),
                         kit::SqlValue(masterTemplate)});
    });
    return ok;
}

} // namespace LaunchTestData
