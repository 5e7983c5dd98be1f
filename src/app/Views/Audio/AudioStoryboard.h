#pragma once

#include <QString>

/// The storyboard of the full music player: its initial screen is `AudioViewController`.
struct AudioStoryboard {
    static inline const QString Name = QStringLiteral("Audio");
};
