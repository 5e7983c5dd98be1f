/*
 * Makes the real switch for a row once the row's view exists, and can later move it back over the
 * node's frame.
 */
#include "Views/Settings/SettingsSwitchNode.h"

#include "Services/Brand/BrandService.h"

#include "kit/ui/Switch.h"

#include <QWidget>

void SettingsSwitchNode::load(QWidget* view) {
    if (m_switch)
        return;
    m_switch = new kit::Switch(view);
    place();
    m_switch->show();
    // The callback leaves the member before it runs, so whatever it captured is freed after this
    // one call.
    if (auto callback = std::exchange(m_didLoadCallback, {}))
        callback(this, m_switch);
    if (const auto primary = BrandService::shared().primaryColor())
        m_switch->setOnTintColor(*primary);
    m_switch->setBackgroundColor(Qt::white);
}

void SettingsSwitchNode::place() {
    if (!m_switch)
        return;
    // The node's frame in the row's view: add the frames of the nodes above it.
    QPointF origin = frame().topLeft();
    // The topmost node's frame is left out.
    for (const DisplayNode* node = supernode(); node && node->supernode(); node = node->supernode())
        origin += node->frame().topLeft();
    m_switch->setGeometry(QRectF(origin, frame().size()).toRect());
}
