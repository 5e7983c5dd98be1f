#pragma once

#include <QColor>
#include <QFont>

#include <memory>
#include <optional>

namespace kit {
class MarkdownParser;
}

/// What the rows of a routine page read of the brand and the screen, taken on the main
/// thread before a page's rows are built: the rows may then be made and measured on a
/// worker without touching the brand service or the window.
struct EssentialsExerciseStyle {
    static constexpr int TextPoints = 15;
    static constexpr int IconPoints = 24;
    static inline const QColor Dark = QColor(0x3f, 0x3f, 0x3f);
    static inline const QColor Light = QColor(0x99, 0x99, 0x99);

    std::optional<QFont> textFont;   ///< at 15 points
    std::optional<QFont> italicFont; ///< at 15 points
    std::optional<QFont> boldFont;   ///< at 15 points
    std::optional<QFont> iconFont;   ///< at 24 points
    /// The main screen's width when the snapshot was taken.
    qreal screenWidth = 320;

    /// The brand's fonts and the screen's width now. Main thread.
    static std::shared_ptr<const EssentialsExerciseStyle> current();

    /// The screen's width: the live one on the main thread, else the snapshot's.
    qreal width() const;

    /// The row text styling, text kind at 15 points, in `color`. Without a brand text font
    /// the application's default family stands in, so that the row still shows.
    kit::MarkdownParser textParser(const QColor& color) const;
    /// The icon kind at 24 points (the icon font for plain, emphasised and strong text);
    /// without an icon font, the text parser's font at 24 points stands in.
    kit::MarkdownParser iconParser(const QColor& color) const;
};
