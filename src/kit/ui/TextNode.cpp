#include "kit/ui/TextNode.h"

#include "kit/ui/FontRegistry.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>

#include <limits>

namespace kit {

namespace {
constexpr int kDefaultSize = 17;
/// Tab stops every 28 points (a list bullet and its tab).
constexpr qreal kTabStop = 28;
/// The pictures of a text: an inline object type of its own, and where its picture and size
/// travel in the character's format.
constexpr int kAttachmentObject = QTextFormat::UserObject + 1;
constexpr int kAttachmentImage = QTextFormat::UserProperty + 1;
constexpr int kAttachmentSize = QTextFormat::UserProperty + 2;

/// Sizes and draws the pictures of a text for the document layout.
class AttachmentHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        return format.property(kAttachmentSize).toSizeF();
    }
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                    const QTextFormat& format) override {
        painter->drawImage(rect, format.property(kAttachmentImage).value<QImage>());
    }
};

/// A picture's size in points, scaled down to `width` when wider.
QSizeF attachmentSize(const QImage& image, qreal width) {
    QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
    if (size.width() > width && size.width() > 0)
        size *= std::max<qreal>(width, 0) / size.width();
    return size;
}

/// The line layout of a text. A text with pictures is laid out in a document of its own,
/// whose layout asks the handler for the pictures' sizes and has it draw them (a bare
/// QTextLayout has no inline objects).
class TextLines {
public:
    TextLines(const AttributedString& text, qreal width) {
        const QFont base = FontRegistry::systemFont(kDefaultSize);
        // Line breaks end lines (the layout only breaks at line separators).
        QString string = text.string;
        string.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QList<QTextLayout::FormatRange> formats;
        for (const auto& run : text.runs)
            formats.append({run.start, run.length, charFormat(run.attributes)});
        if (text.attachments.isEmpty()) {
            m_layout = &m_plain;
            m_plain.setText(string);
            m_plain.setFont(base);
            m_plain.setFormats(formats);
        } else {
            m_document = std::make_unique<QTextDocument>();
            m_document->setDocumentMargin(0);
            m_document->setDefaultFont(base);
            m_document->documentLayout()->registerHandler(kAttachmentObject, &m_handler);
            QTextCursor cursor(m_document.get());
            int at = 0;
            for (const auto& attachment : text.attachments) {
                if (attachment.position < at || attachment.position >= string.size())
                    continue;
                cursor.insertText(string.mid(at, attachment.position - at));
                QTextCharFormat object;
                object.setObjectType(kAttachmentObject);
                object.setProperty(kAttachmentImage, attachment.image);
                object.setProperty(kAttachmentSize, attachmentSize(attachment.image, width));
                cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
                at = attachment.position + 1;
            }
            cursor.insertText(string.mid(at));
            for (const auto& range : formats) {
                QTextCursor styled(m_document.get());
                styled.setPosition(range.start);
                styled.setPosition(range.start + range.length, QTextCursor::KeepAnchor);
                styled.mergeCharFormat(range.format);
            }
            m_layout = m_document->begin().layout();
        }
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTabStopDistance(kTabStop);
        m_layout->setTextOption(option);
    }

    QTextLayout& layout() { return *m_layout; }

private:
    static QTextCharFormat charFormat(const TextAttributes& attributes) {
        QTextCharFormat format;
        if (attributes.font)
            format.setFont(*attributes.font);
        format.setForeground(attributes.foregroundColor.value_or(QColor(Qt::black)));
        if (attributes.backgroundColor)
            format.setBackground(*attributes.backgroundColor);
        if (attributes.underline)
            format.setFontUnderline(*attributes.underline);
        return format;
    }

    QTextLayout m_plain;
    AttachmentHandler m_handler;
    std::unique_ptr<QTextDocument> m_document;
    QTextLayout* m_layout = nullptr;
};

struct Laid {
    qreal width = 0;
    qreal height = 0;
    int lines = 0;
};

/// Lays the lines out at `width`, keeping the lines that end within `height` (and no more
/// than `maximumLines` of them when it is above 0).
Laid layOut(QTextLayout& layout, qreal width, qreal height, int maximumLines = 0) {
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
    TextLines lines(text, width);
    return layOut(lines.layout(), width, std::numeric_limits<qreal>::max(), limit + 1).lines;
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
    for (const AttributedString::Attachment& attachment : text.attachments) {
        if (attachment.position < length)
            out.attachments.append(attachment);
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
    TextLines lines(truncatedToLines(text, constrained.width(), maximumLines), constrained.width());
    const Laid laid = layOut(lines.layout(), constrained.width(), constrained.height());
    return {std::min(laid.width, constrained.width()), std::min(laid.height, constrained.height())};
}

void drawAttributedText(QPainter& painter, const AttributedString& text, const QRectF& rect,
                        int maximumLines) {
    if (text.isEmpty() || rect.isEmpty())
        return;
    TextLines lines(truncatedToLines(text, rect.width(), maximumLines), rect.width());
    layOut(lines.layout(), rect.width(), rect.height());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setClipRect(rect, Qt::IntersectClip);
    lines.layout().draw(&painter, rect.topLeft());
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

#include "TextNode.moc"
