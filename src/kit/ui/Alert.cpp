/*
 * Shows an alert as an overlay widget on the key window and reports the chosen button. show() adds
 * the alert to a shared list, builds the overlay and moves the focus to it. Button clicks and
 * Escape go through tap(), which checks the index, while dismiss() skips the handler and signals
 * -1. Both end in close(), which takes the alert off the list, restores the focus and schedules
 * the deletion of overlay and alert.
 */
#include "kit/ui/Alert.h"

#include "kit/ui/Window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace kit {

namespace {

// Shown alerts in the order they were shown, the newest last; show() appends, and close() and the
// destructor remove.
QList<QPointer<Alert>>& presented() {
    static QList<QPointer<Alert>> alerts;
    return alerts;
}

/// Dims the window and centres the alert's box; follows the window's size. Keys that reach
/// it stop there: the screens behind wait for the answer.
class AlertOverlay : public QWidget {
public:
    AlertOverlay(Alert* alert, QWidget* parent) : QWidget(parent), m_alert(alert) {
        setObjectName(QStringLiteral("kitAlert"));
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#kitAlert { background: rgba(0, 0, 0, 90); }"));
        if (parent) {
            // The overlay is a plain child with no layout to size it, so it watches the parent's
            // resize events to keep covering it.
            parent->installEventFilter(this);
            setGeometry(parent->rect());
        } else {
            setWindowFlag(Qt::Dialog);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // False lets the parent handle its own event as usual.
        return false;
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && m_alert)
            m_alert->cancel();
        // Accepting each key, Escape or not, keeps Qt from passing it on to the parent widget.
        event->accept();
    }

private:
    QPointer<Alert> m_alert;
};

} // namespace

Alert::Alert(const QString& title, const QString& message, const QString& cancelButtonTitle,
             const QStringList& otherButtonTitles, Handler handler)
    : m_title(title), m_message(message), m_cancelTitle(cancelButtonTitle),
      m_otherTitles(otherButtonTitles), m_handler(std::move(handler)) {}

Alert::~Alert() {
    presented().removeAll(this);
    // Covers an alert destroyed while shown. The pointer is already null if the window took the
    // overlay down with it.
    delete m_widget.data();
}

Alert* Alert::showAlert(const QString& title, const QString& message,
                        const QString& cancelButtonTitle, const QStringList& otherButtonTitles,
                        Handler handler) {
    auto* alert =
        new Alert(title, message, cancelButtonTitle, otherButtonTitles, std::move(handler));
    // The alert deletes itself after it is dismissed, so a caller that keeps the returned pointer
    // needs a QPointer.
    alert->show();
    return alert;
}

Alert* Alert::topAlert() {
    const auto alerts = visibleAlerts();
    return alerts.isEmpty() ? nullptr : alerts.last();
}

QList<Alert*> Alert::visibleAlerts() {
    QList<Alert*> alerts;
    for (const auto& alert : std::as_const(presented()))
        if (alert)
            alerts.append(alert.data());
    return alerts;
}

int Alert::numberOfButtons() const {
    return static_cast<int>(m_otherTitles.size()) + (m_cancelTitle.isEmpty() ? 0 : 1);
}

QString Alert::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons())
        return {};
    // With cancel "No" and others "Yes" and "Later", indexes 0, 1, 2 give No, Yes, Later; without
    // a cancel title, index 0 is Yes.
    if (!m_cancelTitle.isEmpty())
        return index == 0 ? m_cancelTitle : m_otherTitles.at(index - 1);
    return m_otherTitles.at(index);
}

void Alert::show() {
    if (m_visible)
        return;
    m_visible = true;
    presented().append(this);

    auto* overlay = new AlertOverlay(this, Window::keyWindow());
    auto* box = new QFrame(overlay);
    box->setObjectName(QStringLiteral("kitAlertBox"));
    box->setStyleSheet(
        QStringLiteral("#kitAlertBox { background: #f7f7f7; border-radius: 12px; }"));
    box->setFixedWidth(270);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(16, 18, 16, 12);
    if (!m_title.isEmpty()) {
        auto* title = new QLabel(m_title, box);
        title->setObjectName(QStringLiteral("title"));
        title->setAlignment(Qt::AlignCenter);
        title->setWordWrap(true);
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        boxLayout->addWidget(title);
    }
    if (!m_message.isEmpty()) {
        auto* message = new QLabel(m_message, box);
        message->setObjectName(QStringLiteral("message"));
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        boxLayout->addWidget(message);
    }
    // Two buttons sit side by side (cancel on the left), more are stacked.
    const int count = numberOfButtons();
    auto* buttons = new QBoxLayout(count == 2 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    for (int index = 0; index < count; ++index) {
        auto* button = new QPushButton(buttonTitleAtIndex(index), box);
        button->setFlat(true);
        button->setProperty("buttonIndex", index);
        // Passing this as the context object drops the connection when the alert is destroyed, so
        // the lambda cannot run on a dead alert.
        QObject::connect(button, &QPushButton::clicked, this, [this, index] { tap(index); });
        buttons->addWidget(button);
    }
    boxLayout->addLayout(buttons);

    auto* center = new QVBoxLayout(overlay);
    center->addWidget(box, 0, Qt::AlignCenter);
    m_widget = overlay;
    overlay->show();
    overlay->raise();
    // Read before the overlay takes the focus; afterwards it would name the overlay, and close()
    // would have nothing to go back to.
    m_focusBefore = QApplication::focusWidget();
    overlay->setFocus(Qt::OtherFocusReason);
}

bool Alert::tap(int buttonIndex) {
    // The m_visible test lets a shown alert be answered only once: a second click before the
    // deferred deletion does nothing.
    if (!m_visible || buttonIndex < 0 || buttonIndex >= numberOfButtons())
        return false;
    close(buttonIndex, true);
    return true;
}

bool Alert::cancel() {
    return cancelButtonIndex() >= 0 && tap(cancelButtonIndex());
}

void Alert::dismiss() {
    if (m_visible)
        close(-1, false);
}

void Alert::close(int buttonIndex, bool runHandler) {
    // Cleared first, so that a tap() or dismiss() called from a slot or the handler returns at
    // once instead of closing again.
    m_visible = false;
    presented().removeAll(this);
    QWidget* focus = QApplication::focusWidget();
    // Worked out before the overlay is hidden, because hiding a widget takes the focus away from
    // it. Focus that the user has moved elsewhere is left alone.
    const bool hadFocus = m_widget && focus && (focus == m_widget || m_widget->isAncestorOf(focus));
    if (m_widget) {
        m_widget->hide();
        // Deferred because a click arrives from inside the button's own signal, and the button is
        // a child of this widget.
        m_widget->deleteLater();
    }
    // The focus goes back where it was before the alert took it.
    if (hadFocus && m_focusBefore && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    // The local copy outlives the alert, so the handler can still run if a slot connected to
    // dismissed deletes it. For the same reason no member is touched after the signal.
    const Handler handler = runHandler ? m_handler : Handler{};
    deleteLater();
    emit dismissed(buttonIndex);
    if (handler)
        handler(buttonIndex);
}

} // namespace kit
