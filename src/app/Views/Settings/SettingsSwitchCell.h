#pragma once

#include "Views/Settings/SettingsCellModel.h"

#include "kit/ui/CellNode.h"
#include "kit/ui/DisplayNode.h"

#include <memory>

class SettingsSwitchNode;
namespace kit {
class Switch;
}

/// A white row with a text at the left and a switch 15 points from the right edge, centred
/// vertically. The switch starts in the model's `enabled` state; every change the member
/// makes reaches the model's action once, on the main thread, with the new state.
class SettingsSwitchCell : public kit::CellNode {
public:
    static QString cellIdentifier() { return QStringLiteral("SettingsSwitchCell"); }

    explicit SettingsSwitchCell(std::shared_ptr<const SettingsSwitchCellModel> model);

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;
    void didLoad(QWidget* view) override;
    void viewDidLayout(QWidget* view) override;

    const SettingsSwitchCellModel& model() const { return *m_model; }
    kit::TextDisplayNode* title() const { return m_title; }
    SettingsSwitchNode* switchNode() const { return m_switchNode; }
    /// The switch; null until the row is shown.
    kit::Switch* control() const;
    qreal row1RequiredHeight() const { return m_row1RequiredHeight; }

private:
    std::shared_ptr<const SettingsSwitchCellModel> m_model;
    kit::TextDisplayNode* m_title = nullptr;
    SettingsSwitchNode* m_switchNode = nullptr;
    qreal m_row1RequiredHeight = 0;
    qreal m_width = 0;
};
