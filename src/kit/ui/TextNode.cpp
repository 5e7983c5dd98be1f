#include "kit/ui/TextNode.h"

#include "kit/ui/FontRegistry.h"

#include <QPainter>
#include <QTextLayout>

#include <limits>

namespace kit {

namespace {
constexpr int kDefaultSize = 17;
/// Tab stops every 28 points (a list bullet and its tab).
constexpr qreal kTabStop = 28;

struct Laid {
    qreal width = 0;
    qreal height = 0;
};

/// Lays `text` out in `layout` at `width`, keeping the lines that end within `height`.
Laid layOut(QTextLayout& layout, const AttributedString& text, qreal width, qreal height) {
    const QFont base = FontRegistry::systemFont(kDefaultSize);
    // Line breaks end lines (the layout only breaks at line separators).
    QString string = text.string;
    string.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(string);
    layout.setFont(base);
    QList<QTextLayout::FormatRange> formats;
    for (const auto& run : text.runs) {
        QTextCharFormat format;
        if (run.attributes.font)
            format.setFont(*run.attributes.font);
        format.setForeground(run.attributes.foregroundColor.value_or(QColor(Qt::black)));
        if (run.attributes.backgroundColor)
            format.setBackground(*run.attributes.backgroundColor);
        if (run.attributes.underline)
            format.setFontUnderline(*run.attributes.underline);
        formats.append({run.start, run.length, format});
    }
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(kTabStop);
    layout.setTextOption(option);
    Laid laid;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (laid.height + line.height() > height && laid.height > 0) {
            // The line that does not fit is dropped from what is measured and drawn.
            line.setPosition(QPointF(0, std::numeric_limits<qreal>::max() / 4));
            break;
        }
        line.setPosition(QPointF(0, laid.height));
        laid.height += line.height();
        laid.width = std::max(laid.width, line.naturalTextWidth());
    }
    layout.endLayout();
    return laid;
}
} // namespace

QSizeF measureAttributedText(const AttributedString& text, const QSizeF& constrained) {
    if (text.isEmpty())
        return {0, 0};
    QTextLayout layout;
    const Laid laid = layOut(layout, text, constrained.width(), constrained.height());
    return {std::min(laid.width, constrained.width()), std::min(laid.height, constrained.height())};
}

void drawAttributedText(QPainter& painter, const AttributedString& text, const QRectF& rect) {
    if (text.isEmpty() || rect.isEmpty())
        return;
    QTextLayout layout;
    layOut(layout, text, rect.width(), rect.height());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setClipRect(rect, Qt::IntersectClip);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

TextNode::TextNode(QWidget* parent) : QWidget(parent) {}

void TextNode::setAttributedText(const AttributedString& text) {
    m_text = text;
    updateGeometry();
    update();
}

QSizeF TextNode::measure(const QSizeF& constrained) const {
    return measureAttributedText(m_text, constrained);
}

QSize TextNode::sizeHint() const {
    const QSizeF size = measure({100000, 100000});
    return {qCeil(size.width()), qCeil(size.height())};
}

int TextNode::heightForWidth(int width) const {
    return qCeil(measure({qreal(width), 100000}).height());
}

void TextNode::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    drawAttributedText(painter, m_text, rect());
}

} // namespace kit
