#pragma once

#include "kit/ui/MarkdownParser.h"

#include <QColor>
#include <QString>

#include <optional>

namespace kit {
class TextDisplayNode;
}

/// The text styling the settings rows share: Markdown parsers for one role in the brand's
/// fonts, and the hand-over of a text to a text node. Safe on any thread.
namespace SettingsRowText {

/// The text kind: the brand's text font at `points`, its italic and bold fonts for emphasis
/// and strong text (the text font where the brand has none; the system font where it has no
/// text font at all).
kit::MarkdownParser textParser(const QColor& color, int points);
/// The icon kind: the brand's icon font at `points` for every style.
kit::MarkdownParser iconParser(const QColor& color, int points);

/// The Markdown conversion of `text` into `node`; an absent text leaves the node without
/// text (it then measures as empty).
void applyText(const std::optional<QString>& text, kit::TextDisplayNode* node,
               const kit::MarkdownParser& parser);
/// The same for texts that are not Markdown (the member's own name, address, e-mail): shown
/// as they are, in the parser's paragraph font and colour.
void applyPlainText(const std::optional<QString>& text, kit::TextDisplayNode* node,
                    const kit::MarkdownParser& parser);

/// The offset that centres a length `a` in a length `b`; -1 when `a` is longer.
inline qreal centerSize(qreal a, qreal b) {
    return a > b ? -1 : b / 2 - a / 2;
}

} // namespace SettingsRowText
