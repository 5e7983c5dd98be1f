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
    int lines = 0;
};

/// Lays `text` out in `layout` at `width`, keeping the lines that end within `height` (and
/// no more than `maximumLines` of them when it is above 0).
Laid layOut(QTextLayout& layout, const AttributedString& text, qreal width, qreal height,
            int maximumLines = 0) {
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
        if ((laid.height + line.height() > height && laid.height > 0) ||
            (maximumLines > 0 && laid.lines == maximumLines)) {
            // The line that does not fit is dropped from what is measured and drawn.
            line.setPosition(QPointF(0, std::numeric_limits<qreal>::max() / 4));
            break;
        }
        line.setPosition(QPointF(0, laid.height));
        laid.height += line.height();
        laid.width = std::max(laid.width, line.naturalTextWidth());
        ++laid.lines;
    }
    layout.endLayout();
    return laid;
}

/// The number of lines `text` takes at `width`, counting up to `limit` + 1 lines.
int countLines(const AttributedString& text, qreal width, int limit) {
    QTextLayout layout;
    return layOut(layout, text, width, std::numeric_limits<qreal>::max(), limit + 1).lines;
}

/// The first `length` characters of `text` followed by an ellipsis.
AttributedString prefixWithEllipsis(const AttributedString& text, int length) {
    AttributedString out;
    out.string = text.string.left(length) + QChar(0x2026);
    for (AttributedString::Run run : text.runs) {
        if (run.start >= length)
            continue;
        run.length = std::min(run.start + run.length, length) - run.start;
        out.runs.append(run);
    }
    for (AttributedString::Link link : text.links) {
        if (link.start >= length)
            continue;
        link.length = std::min(link.start + link.length, length) - link.start;
        out.links.append(link);
    }
    const TextAttributes last = length > 0 ? text.attributesAt(length - 1) : TextAttributes();
    if (!out.runs.isEmpty() && out.runs.last().start + out.runs.last().length == length &&
        out.runs.last().attributes == last)
        ++out.runs.last().length;
    else
        out.runs.append({int(length), 1, last});
    return out;
}
} // namespace

AttributedString truncatedToLines(const AttributedString& text, qreal width, int lines) {
    if (lines <= 0 || text.isEmpty() || countLines(text, width, lines) <= lines)
        return text;
    // The longest start of the text that still takes `lines` lines with its ellipsis.
    int fits = 0;
    int low = 1;
    int high = int(text.string.size());
    while (low <= high) {
        const int middle = (low + high) / 2;
        if (countLines(prefixWithEllipsis(text, middle), width, lines) <= lines) {
            fits = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    // Never between the halves of a surrogate pair, and no blank before the ellipsis.
    if (fits > 0 && text.string.at(fits - 1).isHighSurrogate())
        --fits;
    while (fits > 0 && text.string.at(fits - 1).isSpace())
        --fits;
    return prefixWithEllipsis(text, fits);
}

QSizeF measureAttributedText(const AttributedString& text, const QSizeF& constrained,
                             int maximumLines) {
    if (text.isEmpty())
        return {0, 0};
    QTextLayout layout;
    const Laid laid = layOut(layout, truncatedToLines(text, constrained.width(), maximumLines),
                             constrained.width(), constrained.height());
    return {std::min(laid.width, constrained.width()), std::min(laid.height, constrained.height())};
}

void drawAttributedText(QPainter& painter, const AttributedString& text, const QRectF& rect,
                        int maximumLines) {
    if (text.isEmpty() || rect.isEmpty())
        return;
    QTextLayout layout;
    layOut(layout, truncatedToLines(text, rect.width(), maximumLines), rect.width(), rect.height());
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
