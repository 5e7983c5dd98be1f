#pragma once

#include "kit/ui/MarkdownParser.h"

#include <QSizeF>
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

/// The main screen's size as the class detail's rows read it. The rows are made and measured
/// on a worker, which must not read the window: there they read the size taken on the main
/// thread when their build began; measured again on the main thread (the table resized),
/// they read the live size.
class EssentialsClassDetailScreenSize {
public:
    /// The size now. Main thread.
    static EssentialsClassDetailScreenSize current();
    explicit EssentialsClassDetailScreenSize(const QSizeF& taken) : m_taken(taken) {}

    QSizeF size() const;
    qreal width() const { return size().width(); }
    /// The size taken when this value was made.
    QSizeF taken() const { return m_taken; }

private:
    QSizeF m_taken;
};
