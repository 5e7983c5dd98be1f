/*
 * Draws the divider row from two coloured line nodes that are created once. The measuring pass
 * stores the width, and layout() then places the lines with it, so measuring has to come first.
 */
#include "Views/Settings/SettingsDividerCell.h"

SettingsDividerCell::SettingsDividerCell(std::shared_ptr<const SettingsDividerCellModel> model)
    : m_model(std::move(model)) {
    const QColor line(0xdd, 0xdd, 0xdd);
    auto top = std::make_unique<kit::DisplayNode>();
    top->setBackgroundColor(line);
    auto bottom = std::make_unique<kit::DisplayNode>();
    bottom->setBackgroundColor(line);
    m_topLine = addSubnode(std::move(top));
    m_bottomLine = addSubnode(std::move(bottom));
}

QSizeF SettingsDividerCell::calculateSizeThatFits(const QSizeF& constrained) {
    m_width = constrained.width();
    return {m_width, m_model->isThin() ? 1.0 : 22.0};
}

void SettingsDividerCell::layout() {
    if (m_model->isThin()) {
        // An empty frame hides the upper line, so a thin row shows one line, not two.
        m_topLine->setFrame(QRectF());
        m_bottomLine->setFrame(QRectF(0, 0, m_width, 1));
    } else {
        m_topLine->setFrame(QRectF(0, 0, m_width, 1));
        // The band is 22 high, so its last 1-point line starts at 21.
        m_bottomLine->setFrame(QRectF(0, 21, m_width, 1));
    }
}
