#pragma once

#include <QColor>
#include <QFont>
#include <QUrl>

#include <optional>

namespace kit {

/// The attributes of a run of text. An attribute without a value is left out: the view's
/// own default applies to it.
struct TextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
    std::optional<QColor> backgroundColor;
    std::optional<bool> underline;
    /// The address a run links to.
    std::optional<QUrl> link;

    bool isEmpty() const {
        return !font && !foregroundColor && !backgroundColor && !underline && !link;
    }
    bool operator==(const TextAttributes&) const = default;
};

} // namespace kit
