/*
 * Lays out and paints a block of centred lines taken from the about model. The cell joins the
 * lines into one string for its text node, measures that node to find the row height, and later
 * frames it with the same insets. Sizing must come before layout, which reuses the width stored
 * there.
 */
#include "Views/Settings/SettingsAboutCell.h"

#include "Services/Brand/BrandService.h"

#include "kit/ui/FontRegistry.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

/// Plain text in one font and colour, each line centred in the node's width.
class SettingsAboutCell::CentredTextNode : public kit::DisplayNode {
public:
    CentredTextNode(QString text, QFont font, QColor color)
        : m_text(std::move(text)), m_font(std::move(font)), m_color(color) {}

    // Wraps the text at the given width and caps the result at the given size. Empty text measures
    // as zero.
    QSizeF measure(const QSizeF& constrained) const {
        if (m_text.isEmpty())
            return {};
        const QFontMetricsF metrics(m_font);
        const QRectF bounds = metrics.boundingRect(QRectF(QPointF(0, 0), constrained),
                                                   Qt::AlignHCenter | Qt::TextWordWrap, m_text);
        return {std::min(bounds.width(), constrained.width()),
                std::min(bounds.height(), constrained.height())};
    }

protected:
    void drawContent(QPainter& painter) const override {
        painter.setFont(m_font);
        painter.setPen(m_color);
        painter.drawText(QRectF(QPointF(0, 0), frame().size()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_text);
    }

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
};

SettingsAboutCell::SettingsAboutCell(std::shared_ptr<const SettingsAboutCellModel> model)
    : m_model(std::move(model)) {
    // Without a brand font the system font of the same size is used.
    const QFont font =
        BrandService::shared().textFontForSize(15).value_or(kit::FontRegistry::systemFont(15));
    m_textNode =
        addSubnode(std::make_unique<CentredTextNode>(text(), font, QColor(0xcc, 0xcc, 0xcc)));
}

kit::DisplayNode* SettingsAboutCell::textNode() const {
    return m_textNode;
}

QString SettingsAboutCell::text() const {
    QStringList lines;
    // An absent line is skipped before joining, so it leaves no blank line behind.
    for (const auto& line : {m_model->builtBy, m_model->contentCopyright, m_model->rights})
        if (line)
            lines << *line;
    return lines.join(QLatin1Char('\n'));
}

QSizeF SettingsAboutCell::calculateSizeThatFits(const QSizeF& constrained) {
    m_width = constrained.width();
    // 26 and 60 are the insets of layout() taken twice, 13 at each side and 30 above and below, so
    // the two methods must change together. A 320-point row measures its text at 294; a text
    // height of 54.2 gives a row of 115.
    const QSizeF text =
        m_textNode->measure(QSizeF(m_width - 26, std::max<qreal>(0, constrained.height() - 60)));
    // The row spans the table, so that the centred lines are centred on the screen.
    return {m_width, std::ceil(text.height() + 60)};
}

void SettingsAboutCell::layout() {
    m_textNode->setFrame(QRectF(0, 0, m_width, frame().height()).adjusted(13, 30, -13, -30));
}
