#pragma once

#include "Views/Settings/SettingsCellModel.h"

#include "kit/ui/CellNode.h"
#include "kit/ui/DisplayNode.h"

#include <memory>

/// A white row with one #333333 text centred on the screen, 11 points from the top and the
/// bottom. The row spans the table; `contentWidth` is the text's width plus 30.
class SettingsButtonCell : public kit::CellNode {
public:
    static QString cellIdentifier() { return QStringLiteral("SettingsButtonCell"); }

    explicit SettingsButtonCell(std::shared_ptr<const SettingsButtonCellModel> model);

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;
    void setHighlighted(bool highlighted) override;

    const SettingsButtonCellModel& model() const { return *m_model; }
    kit::TextDisplayNode* textNode() const { return m_textNode; }
    /// The ceiling of the text's width plus 30.
    qreal contentWidth() const { return m_contentWidth; }

private:
    std::shared_ptr<const SettingsButtonCellModel> m_model;
    kit::TextDisplayNode* m_textNode = nullptr;
    qreal m_width = 0;
    qreal m_contentWidth = 0;
};
