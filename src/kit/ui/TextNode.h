#pragma once

#include "kit/ui/AttributedString.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace kit {

/// The size `text` takes when wrapped at `constrained` width, counting only the lines that
/// fit within its height and, when `maximumLines` is above 0, no more than that many lines
/// (runs without a font or colour: system font at 17, black). Safe on any thread: it touches
/// nothing but its arguments.
QSizeF measureAttributedText(const AttributedString& text, const QSizeF& constrained,
                             int maximumLines = 0);
/// Draws `text` wrapped at the width of `rect`, cut at its height, clipped to it; with
/// `maximumLines` above 0, a text that takes more lines ends in an ellipsis on the last one.
void drawAttributedText(QPainter& painter, const AttributedString& text, const QRectF& rect,
                        int maximumLines = 0);
/// `text` as it shows in at most `lines` lines of `width`: unchanged when it fits, else cut
/// where the last line ends, with an ellipsis (in the attributes of the character before it)
/// at the end of that line. `lines` 0: unchanged.
AttributedString truncatedToLines(const AttributedString& text, qreal width, int lines);

/// A display node of styled text: an attributed string, wrapped at the node's width and cut
/// at its height. Runs without a font or colour use the node's defaults (system font at 17,
/// black).
class TextNode : public QWidget {
    Q_OBJECT
public:
    explicit TextNode(QWidget* parent = nullptr);

    const AttributedString& attributedText() const { return m_text; }
    void setAttributedText(const AttributedString& text);

    /// The size the text takes when wrapped at `constrained` width, counting only the lines
    /// that fit within its height.
    QSizeF measure(const QSizeF& constrained) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AttributedString m_text;
};

} // namespace kit
