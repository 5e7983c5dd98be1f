#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace kit {

/// CSS hex colour texts.
///
/// Reading: missing or empty text is opaque black; one leading "#" is dropped; then by the
/// number of digits: 6 are RRGGBB (opaque), 8 are AARRGGBB (alpha first), 5 and 7 get a "0" in
/// front, more than 8 keep the last 8, 1 and 2 are padded on the left with "0" to 3, 3 and 4
/// are the short forms RGB and ARGB with every digit doubled ("f0a" is "ff00aa"). Text with a
/// character that is not a hexadecimal digit is not a colour: reading gives nothing.
///
/// Writing: "#rrggbb" (lower case) for an opaque colour, otherwise "#aarrggbb".
class CssColor {
public:
    static std::optional<QColor> read(const QString& text);
    static QString write(const QColor& color);
};

} // namespace kit
