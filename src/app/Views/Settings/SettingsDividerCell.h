#pragma once

#include "Views/Settings/SettingsCellModel.h"

#include "kit/ui/CellNode.h"

#include <memory>

/// A divider: thin, one #dddddd line 1 point high; thick, a 22-point band with a line along
/// its top and its bottom edge.
class SettingsDividerCell : public kit::CellNode {
public:
    static QString cellIdentifier() { return QStringLiteral("SettingsDividerCell"); }

    explicit SettingsDividerCell(std::shared_ptr<const SettingsDividerCellModel> model);

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;

    const SettingsDividerCellModel& model() const { return *m_model; }
    kit::DisplayNode* topLine() const { return m_topLine; }
    kit::DisplayNode* bottomLine() const { return m_bottomLine; }

private:
    std::shared_ptr<const SettingsDividerCellModel> m_model;
    kit::DisplayNode* m_topLine = nullptr;
    kit::DisplayNode* m_bottomLine = nullptr;
    qreal m_width = 0;
};
