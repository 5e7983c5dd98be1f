#pragma once

#include "kit/ui/DisplayNode.h"
#include "kit/ui/Switch.h"

#include <QPointer>

#include <functional>

class SettingsSwitchNode;
/// Given the node and its switch, once the switch exists.
using SettingsSwitchLoadCallback = std::function<void(SettingsSwitchNode* node, kit::Switch*)>;

/// The place of a switch in a row. The switch itself is a real control, made on the main
/// thread when the row's view exists (`load`), which runs the load callback once and then
/// drops it, and gives the switch the brand's primary colour as on-tint and a white
/// background.
class SettingsSwitchNode : public kit::DisplayNode {
public:
    explicit SettingsSwitchNode(SettingsSwitchLoadCallback didLoadCallback)
        : m_didLoadCallback(std::move(didLoadCallback)) {}

    /// Main thread: makes the switch as a child of `view` over the node's frame.
    void load(QWidget* view);
    /// Main thread: places the switch over the node's frame again.
    void place();

    kit::Switch* control() const { return m_switch; }

private:
    SettingsSwitchLoadCallback m_didLoadCallback;
    QPointer<kit::Switch> m_switch;
};
