/*
 * Draws a read-only text, either as one elided line or as lines wrapped by QTextLayout. sizeHint,
 * heightForWidth and paintEvent keep no layout between calls: for wrapped text each builds a new
 * one through layOut, so measured height and painted lines agree for the same width and font.
 * Changes to the text, font or line count also call updateGeometry, since they affect the size;
 * colour and alignment only repaint.
 */
#include "kit/ui/Label.h"

#include "kit/ui/FontRegistry.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace kit {

namespace {
constexpr int kDefaultSize = 17;
constexpr int kUnbounded = 100000;

/// The text laid out in `width`, up to `lines` lines (0: all); returns the layout's height.
qreal layOut(QTextLayout& layout, qreal width, int lines) {
    QTextOption option;
    option.setWrapMode(lines == 1 ? QTextOption::NoWrap
                                  : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int count = 0;
    while (lines == 0 || count < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++count;
    }
    layout.endLayout();
    return y;
}
} // namespace

Label::Label(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setFont(FontRegistry::systemFont(kDefaultSize));
}

void Label::setText(const QString& text) {
    // The same text again changes nothing on the screen: no new layout, no repaint.
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void Label::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

void Label::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void Label::setNumberOfLines(int lines) {
    // A negative count becomes 0, which means no limit.
    m_numberOfLines = std::max(0, lines);
    updateGeometry();
    update();
}

void Label::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

QSize Label::sizeHint() const {
    const QFontMetrics metrics(font());
    if (m_numberOfLines == 1)
        return {metrics.horizontalAdvance(m_text), metrics.height()};
    QTextLayout layout(m_text, font());
    const qreal height = layOut(layout, kUnbounded, m_numberOfLines);
    return {qCeil(layout.boundingRect().width()), qCeil(height)};
}

int Label::heightForWidth(int width) const {
    QTextLayout layout(m_text, font());
    return qCeil(layOut(layout, width, m_numberOfLines));
}

void Label::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(m_textColor);
    painter.setFont(font());
    if (m_numberOfLines == 1) {
        const QString shown = QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width());
        painter.drawText(rect(), int(m_alignment), shown);
        return;
    }
    QTextLayout layout(m_text, font());
    const qreal height = layOut(layout, width(), m_numberOfLines);
    qreal top = 0;
    // In a widget 100 high, text 40 high starts at 30 when centred and at 60 when aligned to the
    // bottom.
    if (m_alignment & Qt::AlignVCenter)
        top = (this->height() - height) / 2;
    else if (m_alignment & Qt::AlignBottom)
        top = this->height() - height;
    const auto leftFor = [this](qreal lineWidth) {
        if (m_alignment & Qt::AlignHCenter)
            return (width() - lineWidth) / 2;
        if (m_alignment & Qt::AlignRight)
            return width() - lineWidth;
        return qreal(0);
    };
    const int count = layout.lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout.lineAt(i);
        // If the last allowed line starts at 20 and holds 18 of 50 characters, it ends at 38 and
        // text is left over.
        const bool more = line.textStart() + line.textLength() < m_text.size();
        if (i + 1 == count && m_numberOfLines > 0 && count == m_numberOfLines && more) {
            // The text goes on past the last line: that line ends in an ellipsis.
            const QFontMetricsF metrics(font());
            // Everything from the line's start is elided, not the line alone, which was wrapped to
            // fit and would get no ellipsis.
            QString rest = m_text.mid(line.textStart());
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width());
            // drawText takes a baseline, hence the line's y and ascent; line.draw takes the
            // layout's origin and adds the line's own position.
            painter.drawText(
                QPointF(leftFor(metrics.horizontalAdvance(shown)), top + line.y() + line.ascent()),
                shown);
            break;
        }
        line.draw(&painter, QPointF(leftFor(line.naturalTextWidth()), top));
    }
}

} // namespace kit
