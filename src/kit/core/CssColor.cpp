/*
 * Converts between hex colour text and QColor. Reading brings the digits to eight in AARRGGBB
 * order before splitting them into bytes; writing uses the same order and omits alpha for opaque
 * colours.
 */
#include "kit/core/CssColor.h"

#include <cmath>

namespace kit {

namespace {

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

int byteAt(const QString& digits, int pair) {
    return digits.mid(pair * 2, 2).toInt(nullptr, 16);
}

int toByte(float component) {
    return static_cast<int>(std::lround(component * 255.0f));
}

} // namespace

std::optional<QColor> CssColor::read(const QString& text) {
    QString digits = text.startsWith(QLatin1Char('#')) ? text.mid(1) : text;
    for (const QChar c : digits) {
        if (!isHexDigit(c))
            return std::nullopt;
    }
    // Only the last eight digits count in longer text.
    if (digits.size() > 8)
        digits = digits.right(8);
    // An odd length gets a leading zero to complete its first pair: 12345 becomes 012345.
    if (digits.size() == 5 || digits.size() == 7)
        digits.prepend(QLatin1Char('0'));
    // Short text is padded on the left, so f becomes 00f, opaque blue, and empty text becomes 000,
    // opaque black.
    if (digits.size() < 3)
        digits = digits.rightJustified(3, QLatin1Char('0'));
    // Each digit is doubled: 8f00 becomes 88ff0000, red with alpha 0x88.
    if (digits.size() == 3 || digits.size() == 4) {
        QString doubled;
        for (const QChar c : digits)
            doubled += QString(2, c);
        digits = doubled;
    }
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("ff"));
    // AARRGGBB
    return QColor(byteAt(digits, 1), byteAt(digits, 2), byteAt(digits, 3), byteAt(digits, 0));
}

QString CssColor::write(const QColor& color) {
    const QColor rgb = color.toRgb();
    const int r = toByte(rgb.redF());
    const int g = toByte(rgb.greenF());
    const int b = toByte(rgb.blueF());
    const int a = toByte(rgb.alphaF());
    const auto hex = [](int byte) {
        return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    };
    if (a == 255)
        return QLatin1Char('#') + hex(r) + hex(g) + hex(b);
    return QLatin1Char('#') + hex(a) + hex(r) + hex(g) + hex(b);
}

} // namespace kit
