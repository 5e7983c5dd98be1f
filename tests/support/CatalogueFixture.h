#pragma once

#include <QList>
#include <QString>

class StudioServer;

/// One class of a made-up catalogue: dates in whole seconds since 1970 (UTC).
struct FixtureClass {
    qint64 id = 0;
    qint64 released = 0;
    qint64 updated = 0;
    bool archived = false;
};

/// Serves `classes` (summaries only, of the first studio's first program, artwork on
/// `artworkBase` when given) in place of the server's catalogue. False with `error` set when
/// the server refused the catalogue.
bool serveClasses(StudioServer& server, const QList<FixtureClass>& classes,
                  QString* error = nullptr, const QString& artworkBase = QString());

/// 2026-01-01T00:00:00Z in seconds since 1970, plus `seconds`.
qint64 fixtureTime(qint64 seconds = 0);
