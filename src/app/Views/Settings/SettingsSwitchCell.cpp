/*
 * Shows a title beside a switch that reports changes to the action in the row's model. The
 * constructor hands the switch node a callback that sets up its control, and the view events are
 * passed on to that node. Measuring stores the width and height that layout() uses to place the
 * title and the switch.
 */
#include "Views/Settings/SettingsSwitchCell.h"

#include "Views/Settings/SettingsRowText.h"
#include "Views/Settings/SettingsSwitchNode.h"

#include "kit/ui/Switch.h"

#include <algorithm>

SettingsSwitchCell::SettingsSwitchCell(std::shared_ptr<const SettingsSwitchCellModel> model)
    : m_model(std::move(model)) {
    setBackgroundColor(QColor(Qt::white));
    auto title = std::make_unique<kit::TextDisplayNode>();
    SettingsRowText::applyText(m_model->text, title.get(),
                               SettingsRowText::textParser(m_model->textColor, 17));
    m_title = addSubnode(std::move(title));
    // The callback holds the model, not the row: the switch may outlive the row's nodes.
    m_switchNode = addSubnode(std::make_unique<SettingsSwitchNode>(
        [model = m_model](SettingsSwitchNode*, kit::Switch* control) {
            // The initial state is set before the signal is connected, so that setting up the row
            // does not run the action as if the user had changed the switch.
            control->setOn(model->enabled);
            // The control is also the connection's context, so the connection ends with it; until
            // then the lambda's shared pointer keeps the model alive.
            QObject::connect(control, &kit::Switch::valueChanged, control, [model](bool on) {
                if (model->action)
                    model->action(on);
            });
        }));
}

kit::Switch* SettingsSwitchCell::control() const {
    return m_switchNode->control();
}

QSizeF SettingsSwitchCell::calculateSizeThatFits(const QSizeF& constrained) {
    m_width = constrained.width();
    const qreal unit = std::max<qreal>(0, (m_width - 30 - 5) / 12);
    const bool glyph = m_model->rightIcon && !m_model->rightIcon->isEmpty();
    const QSizeF title = m_title->measure(
        QSizeF(unit * (glyph ? 11 : 12), m_title->hasText() ? constrained.height() : 0));
    // The title has 11 points above and below, and the row is never lower than 44.
    m_row1RequiredHeight = std::max<qreal>(title.height() + 22, 44);
    return {m_width, m_row1RequiredHeight};
}

void SettingsSwitchCell::layout() {
    const qreal h = m_row1RequiredHeight;
    const QSizeF title = m_title->calculatedSize();
    // 31 is the switch's height. A lower title is centred, so one of 20 in a row of 44 starts at
    // 12; a taller one starts at the fixed 11.
    m_title->setFrame(
        QRectF(QPointF(15, title.height() < 31 ? h / 2 - title.height() / 2 : 11), title));
    // The 51 by 31 switch ends 15 points from the right edge: at a width of 395 it starts at 329,
    // and in a row of 44 its top is at 6.5.
    m_switchNode->setFrame(
        QRectF(m_width - 51 - 15, SettingsRowText::centerSize(31, frame().height()), 51, 31));
}

void SettingsSwitchCell::didLoad(QWidget* view) {
    m_switchNode->load(view);
}

void SettingsSwitchCell::viewDidLayout(QWidget*) {
    // Runs after the view's layout, so that the node places its control by the frame set in
    // layout().
    m_switchNode->place();
}
