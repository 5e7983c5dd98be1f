#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace kit {

/// Watches a view for a secret sequence of one-finger swipes (mouse drags count as one
/// finger). A swipe moves more than MinimumDistance points along its direction and stays
/// within MaximumDeviation points of that axis; each swipe of the sequence ends at most
/// MaximumInterval milliseconds after the one before. A wrong swipe, a pause that is too
/// long, a touch with more than one finger or a cancelled touch starts the sequence over.
///
/// When the whole sequence has been entered, the recogniser emits `recognized`, or, when it
/// requires confirmation, `needsConfirmation` instead; either way it starts over, so the
/// sequence can be entered again. Main thread only.
class SecretGestureRecognizer : public QObject {
    Q_OBJECT
public:
    enum class Direction { Up, Down, Left, Right };

    static constexpr double MinimumDistance = 50;
    static constexpr double MaximumDeviation = 50;
    static constexpr qint64 MaximumInterval = 1000;

    /// Watches `view` (which it makes accept touches) for `sequence`.
    SecretGestureRecognizer(QWidget* view, QList<Direction> sequence, QObject* parent = nullptr);

    void setRequiresConfirmation(bool required) { m_requiresConfirmation = required; }

    /// The clock the intervals are measured with, in milliseconds (tests give their own).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    /// The direction of a movement, or nothing when it is too short or too far off an axis.
    static std::optional<Direction> directionOf(const QPointF& from, const QPointF& to);

signals:
    void recognized();
    void needsConfirmation();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void swiped(const QPointF& from, const QPointF& to);
    void startOver() { m_matched = 0; }

    QPointer<QWidget> m_view;
    QList<Direction> m_sequence;
    bool m_requiresConfirmation = false;
    int m_matched = 0;
    qint64 m_lastSwipeAt = 0;
    std::optional<QPointF> m_pressedAt;
    bool m_severalFingers = false;
    QElapsedTimer m_elapsed;
    std::function<qint64()> m_clock;
};

} // namespace kit
