#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QTimer;
class QWidget;

namespace kit {

/// Recognises a press held on a view for `minimumPressDuration` seconds without moving
/// further than `allowableMovement` points: it then sends `stateChanged` with Began, with
/// Changed while the press moves, and with Ended when it is released (Cancelled when the view
/// is hidden or disabled meanwhile). A recognised press is no tap: a button under it is
/// released without a click. A shorter press is left to the view. Belongs to its view.
class LongPressGestureRecognizer : public QObject {
    Q_OBJECT
public:
    /// The platform's numbers.
    enum State { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };
    Q_ENUM(State)

    explicit LongPressGestureRecognizer(QWidget* view);

    State state() const { return m_state; }

    void setMinimumPressDuration(double seconds);

signals:
    void stateChanged(kit::LongPressGestureRecognizer::State state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void begin();
    void setState(State state);

    QPointer<QWidget> m_view;
    QTimer* m_timer = nullptr;
    State m_state = Possible;
    double m_minimumPressDuration = 0.5;
    double m_allowableMovement = 10;
    QPoint m_pressPoint;
};

} // namespace kit
