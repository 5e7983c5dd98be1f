/*
 * Replaces the studio server's catalogue with one built from a test's short list of classes. The
 * classes are turned into the JSON that StudioCatalogue loads, attached to the default studio's
 * first program.
 */
#include "support/CatalogueFixture.h"

#include "StudioCatalogue.h"
#include "StudioServer.h"

#include <QJsonArray>
#include <QJsonObject>

qint64 fixtureTime(qint64 seconds) {
    // Offsets keep test dates fixed and ordered: fixtureTime(60) is 1767225660, whatever the
    // current time.
    return 1767225600 + seconds;
}

bool serveClasses(StudioServer& server, const QList<FixtureClass>& classes, QString* error,
                  const QString& artworkBase) {
    const auto studio = server.data().defaultStudio();
    if (!studio) {
        if (error)
            *error = QStringLiteral("no studio");
        return false;
    }
    QHash<qint64, qint64> programCustomers;
    // Zero means "none found yet". All programs enter the map, but every class is given the first
    // one's id.
    qint64 program = 0;
    for (const auto& p : server.data().programs(studio->id)) {
        const qint64 id = p.toObject().value(QStringLiteral("id")).toInteger();
        programCustomers.insert(id, studio->id);
        if (program == 0)
            program = id;
    }
    QJsonArray list;
    for (const FixtureClass& c : classes) {
        QJsonObject o{{QStringLiteral("id"), c.id},
                      {QStringLiteral("name"), QStringLiteral("Class %1").arg(c.id)},
                      {QStringLiteral("program_id"), program},
                      {QStringLiteral("release_date"), StudioCatalogue::dateText(c.released)},
                      {QStringLiteral("created_at"), StudioCatalogue::dateText(c.released)},
                      {QStringLiteral("updated_at"), StudioCatalogue::dateText(c.updated)},
                      {QStringLiteral("archived"), c.archived}};
        if (!artworkBase.isEmpty())
            o.insert(QStringLiteral("artwork_url"),
                     artworkBase + QStringLiteral("/%1.jpg").arg(c.id));
        list.append(o);
    }
    auto catalogue = std::make_shared<StudioCatalogue>();
    // The server receives the catalogue after a successful load, so a failure leaves its previous
    // one in place.
    if (!catalogue->load(QJsonObject{{QStringLiteral("classes"), list}}, programCustomers, error))
        return false;
    server.data().setCatalogue(catalogue);
    return true;
}
