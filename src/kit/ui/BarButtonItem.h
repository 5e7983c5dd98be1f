#pragma once

#include "kit/ui/ControlState.h"
#include "kit/ui/TextAttributes.h"

#include <QAbstractButton>
#include <QColor>

#include <map>
#include <optional>

namespace kit {

/// A titled button of a navigation bar or a toolbar. Its title text attributes start from
/// the global `Appearance` at creation. The title is drawn with the attributes of the
/// current state (falling back to the normal state's), in the tint colour when they carry no
/// colour. `clicked` reports a tap.
class BarButtonItem : public QAbstractButton {
    Q_OBJECT
public:
    explicit BarButtonItem(const QString& title = {}, QWidget* parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString& title);

    /// The attributes set for exactly this state (empty when none were set).
    TextAttributes titleTextAttributes(ControlState state = ControlState::Normal) const;
    void setTitleTextAttributes(const TextAttributes& attributes,
                                ControlState state = ControlState::Normal);

    /// What is drawn now: the current state's font and colour after every fallback.
    QFont effectiveFont() const;
    QColor effectiveTitleColor() const;
    ControlState currentState() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::map<ControlState, TextAttributes> m_attributes;
};

} // namespace kit
