#pragma once

#include "kit/ui/MarkdownParser.h"

#include <QString>

#include <optional>

namespace kit {
class TextDisplayNode;
}

/// The text styling of the class detail's rows: one Markdown parser per text role, set up
/// with a colour, a whole-point size and a kind (text: the brand's text, italic and bold
/// fonts; icon: the brand's icon font for all three).
namespace EssentialsClassDetailRowStyle {

kit::MarkdownParser parserWithTextColor(const QString& hexColor, int fontSize, bool isText);
/// Hands `text` to `node` through `parser`; an absent text leaves the node without text.
void applyText(const std::optional<QString>& text, kit::TextDisplayNode* node,
               const kit::MarkdownParser& parser);
/// Plain text in a font and colour (no Markdown), or nothing for an absent text.
void applyPlainText(const std::optional<QString>& text, kit::TextDisplayNode* node,
                    const QFont& font, const QColor& color);

/// The brand's text font (or the application font) at a size.
QFont textFont(int points);
/// The brand's icon font (or the text font) at a size.
QFont iconFont(int points);

} // namespace EssentialsClassDetailRowStyle
