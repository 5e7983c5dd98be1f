#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kit {

/// An on/off switch: a rounded track with a round knob, 51 x 31 points. On, the track takes
/// the on-tint colour; off, it shows the background colour with a grey outline. A click or
/// `setOn(..., true)` from the user toggles it and emits `valueChanged`; `setOn` from code
/// emits nothing. Main thread only.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    /// Sets the state without emitting `valueChanged`.
    void setOn(bool on);

    QColor onTintColor() const { return m_onTint; }
    void setOnTintColor(const QColor& color);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& color);

    QSize sizeHint() const override { return QSize(51, 31); }

signals:
    /// The user changed the state.
    void valueChanged(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_onTint = QColor(0x4c, 0xd9, 0x64);
    QColor m_background = Qt::white;
    bool m_settingFromCode = false;
};

} // namespace kit
