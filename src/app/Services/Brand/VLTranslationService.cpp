/*
 * Answers text lookups from strings tables that are parsed on first use and then kept in a cache
 * guarded by a mutex. A lookup tries the app's own table and falls back to the common one; each
 * step reports a miss by handing back the key itself. Cached tables are not dropped again, so one
 * that failed to load stays empty for the life of the service.
 */
#include "Services/Brand/VLTranslationService.h"

#include "App/AppRoot.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

VLTranslationService& VLTranslationService::shared() {
    return AppRoot::current().service<VLTranslationService>();
}

VLTranslationService::VLTranslationService(const QString& applicationName)
    : m_applicationName(applicationName) {}

QString VLTranslationService::localizedStringForKey(const QString& key, const QString& value,
                                                    const std::optional<QString>& table) const {
    Q_UNUSED(value)
    Q_UNUSED(table)
    const QString own = lookUp(m_applicationName, key);
    // An entry whose text equals its key counts as a miss, so the common table can still answer
    // for it.
    if (own != key)
        return own;
    return lookUp(CommonTable, key);
}

QString VLTranslationService::lookUp(const QString& table, const QString& key) const {
    const auto& bundle = kit::Bundle::main();
    const QString cacheKey = bundle.resourceRoot() + QLatin1Char('\n') + table;
    // Held through the load as well, so threads asking for the same new table parse it once.
    std::lock_guard lock(m_mutex);
    auto it = m_tables.find(cacheKey);
    if (it == m_tables.end()) {
        QHash<QString, QString> texts;
        if (const auto data = bundle.dataForResource(table, TableType)) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
            if (!document.isObject())
                kit::Log::warning(QStringLiteral("Strings table %1 is not a JSON object: %2")
                                      .arg(table, error.errorString()));
            const QJsonObject object = document.object();
            for (auto entry = object.begin(); entry != object.end(); ++entry) {
                if (entry.value().isString())
                    texts.insert(entry.key(), entry.value().toString());
            }
        }
        it = m_tables.insert(cacheKey, texts);
    }
    return it->value(key, key);
}
