#pragma once

#include <QString>

/// The configuration settings the content stores read.
namespace EssentialsSettings {

/// "sync_prefetch_artwork": read by presence; any value, false included, turns it on.
inline const QString PrefetchArtworkKey = QStringLiteral("sync_prefetch_artwork");

/// True when the configuration's settings hold "sync_prefetch_artwork".
bool prefetchesArtwork();

} // namespace EssentialsSettings
