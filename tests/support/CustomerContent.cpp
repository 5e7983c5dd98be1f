/*
 * Fills the database with one member's content, counts rows per table and writes a brand file.
 * Seeding waits for each server reply before the next step and stops at the first failure, with no
 * clean-up of what was stored before. One array of count statements supplies both the table names
 * and the row counts, so the two cannot disagree.
 */
#include "support/CustomerContent.h"

#include "App/AppRoot.h"
#include "Essentials/API/EssentialsClassAPI.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/Store/EssentialsClassSummaryService.h"
#include "Essentials/Store/EssentialsClassWriter.h"
#include "Essentials/Store/PlaylistService.h"
#include "Services/Account/AccountService.h"
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramAPI.h"
#include "Services/Storage/ModelHelper.h"
#include "support/AppTestEnvironment.h"

#include "kit/store/RecordStore.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <array>
#include <utility>

namespace {

// Runs the event loop until the promise settles or 15 seconds pass, which lets replies arrive
// while the test waits. Timeout and rejection both give false, so callers read value() only after
// true.
template <class T> bool settle(const kit::Promise<T>& promise) {
    return QTest::qWaitFor([&] { return !promise.isPending(); }, 15000) && promise.isFulfilled();
}

// One constant statement per table: SQL text is fixed at compile time.
struct CountStatement {
    const char* table;
    kit::Sql sql;
};

// A new table needs an entry here and a larger array size. An entry beyond the size does not
// compile, while a size beyond the entries would leave a null table name.
constexpr std::array<CountStatement, 13> CountStatements = {{
    {"Account", kit::Sql("SELECT COUNT(*) FROM Account")},
    {"Subscription", kit::Sql("SELECT COUNT(*) FROM Subscription")},
    {"Program", kit::Sql("SELECT COUNT(*) FROM Program")},
    {"EssentialsClassSummary", kit::Sql("SELECT COUNT(*) FROM EssentialsClassSummary")},
    {"EssentialsClass", kit::Sql("SELECT COUNT(*) FROM EssentialsClass")},
    {"EssentialsRoutine", kit::Sql("SELECT COUNT(*) FROM EssentialsRoutine")},
    {"EssentialsExercise", kit::Sql("SELECT COUNT(*) FROM EssentialsExercise")},
    {"EssentialsExerciseColumn", kit::Sql("SELECT COUNT(*) FROM EssentialsExerciseColumn")},
    {"EssentialsGuide", kit::Sql("SELECT COUNT(*) FROM EssentialsGuide")},
    {"Playlist", kit::Sql("SELECT COUNT(*) FROM Playlist")},
    {"PlaylistTrack", kit::Sql("SELECT COUNT(*) FROM PlaylistTrack")},
    {"Track", kit::Sql("SELECT COUNT(*) FROM Track")},
    {"Download", kit::Sql("SELECT COUNT(*) FROM Download")},
}};

} // namespace

namespace CustomerContent {

const QStringList& customerTables() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const QStringList tables = [] {
        QStringList names;
        // Drops the download table by name: 13 statements give 12 customer tables.
        for (const auto& [table, sql] : CountStatements)
            if (QLatin1String(table) != DownloadTable)
                names.append(QString::fromLatin1(table));
        return names;
    }();
    return tables;
}

bool seedHarbourMember() {
    auto& root = AppRoot::current();
    // Sign-in comes first, and nothing is fetched or stored by the later steps when it fails.
    if (!settle(root.service<AccountService>().authenticate(
            QStringLiteral("maya.okafor@example.com"), QStringLiteral("harbour-demo-7"))))
        return false;

    const auto programs = ProgramAPI().v1_fetchPrograms();
    if (!settle(programs))
        return false;
    // Programs are saved one at a time; the first that fails ends the seeding, and those before it
    // stay saved.
    for (const auto& program : programs.value())
        if (!ModelHelper::successForSaveResult(program->save()))
            return false;

    // The cut-off lies five years ahead, so classes due for release within that time are not left
    // out.
    const auto summaries = EssentialsClassAPI().v1_fetchClassSummariesReleasedBefore(
        QDateTime::currentDateTimeUtc().addYears(5), 2);
    // An empty list is a failure too, because front() below needs at least one summary.
    if (!settle(summaries) || summaries.value().isEmpty())
        return false;
    for (const auto& summary : summaries.value())
        if (!ModelHelper::successForSaveResult(
                root.service<EssentialsClassSummaryService>().saveSummary(summary)))
            return false;

    // Only the first summary's class is fetched in full; any others are stored as summaries alone.
    const QString classId = summaries.value().front()->identifier();
    const auto detail = EssentialsClassAPI().v1_fetchClass(classId);
    if (!settle(detail))
        return false;
    if (!root.service<EssentialsClassWriter>().save(detail.value()))
        return false;
    const auto playlistId = detail.value()->playlistIdentifier();
    // A class that names no playlist skips this step, and the seeding still succeeds.
    if (!playlistId.isEmpty()) {
        const auto playlist =
            root.service<PlaylistService>().fetchPlaylistForIdentifier(playlistId);
        // The order of the test matters: the playlist's value is read only once its promise is
        // fulfilled.
        if (!settle(playlist) || !root.service<PlaylistService>().savePlaylist(playlist.value()))
            return false;
    }

    // Starts false, so the seeding reports success only if the insert ran and worked. The row is
    // written directly in SQL, so no real download is started.
    bool stored = false;
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        stored = db.execute("INSERT INTO Download (identifier, url, session, bytes, error, "
                            "errorCode, createdAt, updatedAt) VALUES ('d1', "
                            "'http://127.0.0.1/media/a.ogg', 'audio', 10, 0, 0, "
                            "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
    });
    return stored;
}

// A table whose count fails gets -1, which keeps it apart from an empty table with 0. A test
// comparing counts before and after a switch can thus tell a broken query from an emptied table.
QMap<QString, qint64> rowCounts() {
    QMap<QString, qint64> counts;
    // All counts are taken within one database call, over the same handle.
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        for (const auto& [table, sql] : CountStatements) {
            const kit::SqlResult result = db.query(sql);
            counts.insert(QString::fromLatin1(table), result.ok && !result.rows.empty()
                                                          ? result.rows.front().front().toInteger()
                                                          : -1);
        }
    });
    return counts;
}

// The endpoint name and customer code come from AppTestEnvironment's constants, so the brand file
// follows the environment if those change. The other values are fixed, and the file name must stay
// the one the bundle's reader looks for.
void writePreviewBrand(AppTestEnvironment& environment) {
    environment.writeResource(
        QStringLiteral("customer.json"),
        QJsonDocument(
            QJsonObject{{"name", "Vortelane Preview"},
                        {"customer_name", "Vortelane"},
                        {"customer_legal_name", "Vortelane Ltd."},
                        {"app_name", "Vortelane Preview"},
                        {"mobile_customer_id", "pellum"},
                        {"identifiers", QJsonObject{{AppTestEnvironment::EndpointName,
                                                     AppTestEnvironment::CustomerCode}}},
                        {"theme", QJsonObject{{"primary_color_css", "#896EC7"},
                                              {"secondary_color_css", "#3FB8AF"},
                                              {"text_font_name", "Lato-Regular"},
                                              {"text_bold_font_name", "Lato-Bold"},
                                              {"text_italic_font_name", "Lato-Italic"},
                                              {"text_bolditalic_font_name", "Lato-BoldItalic"},
                                              {"icon_font_name", "vl-icons-1"}}}})
            .toJson());
}

} // namespace CustomerContent
