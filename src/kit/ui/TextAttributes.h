#pragma once

#include <QColor>
#include <QFont>

#include <optional>

namespace kit {

/// The attributes of a run of text. An attribute without a value is left out: the view's
/// own default applies to it.
struct TextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
    std::optional<QColor> backgroundColor;
    std::optional<bool> underline;

    bool isEmpty() const { return !font && !foregroundColor && !backgroundColor && !underline; }
    bool operator==(const TextAttributes&) const = default;
};

} // namespace kit
