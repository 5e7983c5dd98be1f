#pragma once

#include <QMap>
#include <QString>

class AppTestEnvironment;

/// The stored content of one studio member, seeded through the app's own API calls and
/// stores against the studio server, for the tests of the customer switch.
namespace CustomerContent {

/// The tables a customer switch empties, and the download table it leaves alone.
const QStringList& customerTables();
inline const QString DownloadTable = QStringLiteral("Download");

/// Signs the Harbour Light demo member in (account and subscription), stores the studio's
/// programs, a class's summary, the class with its routines, exercises, columns and guides,
/// its playlist with tracks and joins, and one download row. False when a step failed.
bool seedHarbourMember();

/// Row counts of the customer tables and the download table.
QMap<QString, qint64> rowCounts();

/// Writes the preview app's brand file into the environment's bundle ("pellum", with the
/// bundle's names, colours and fonts), speaking for the demo studio on the test endpoint.
void writePreviewBrand(AppTestEnvironment& environment);

} // namespace CustomerContent
