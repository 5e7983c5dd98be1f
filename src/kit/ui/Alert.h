#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace kit {

/// A non-blocking alert: a title, a message, a cancel button and other buttons, shown over
/// the key window. A tap dismisses it and then runs the handler with the button's index
/// (the cancel button is 0 when there is one, the other buttons follow in order). Several
/// alerts may be shown at once, the last on top. Once shown, an alert belongs to the
/// presenter and is deleted after its dismissal; `visibleAlerts` lists the shown ones in
/// order, so tests can read and tap them. A shown alert takes the keyboard focus and gives it
/// back when it goes; Escape answers it with its cancel button. Main thread only.
class Alert : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(int buttonIndex)>;

    Alert(const QString& title, const QString& message, const QString& cancelButtonTitle,
          const QStringList& otherButtonTitles = {}, Handler handler = {});
    ~Alert() override;

    /// Creates and shows an alert.
    static Alert* showAlert(const QString& title, const QString& message,
                            const QString& cancelButtonTitle,
                            const QStringList& otherButtonTitles = {}, Handler handler = {});
    static QList<Alert*> visibleAlerts();
    /// The alert shown last (on top); null when none is shown.
    static Alert* topAlert();

    void show();
    /// What a tap on the button does: dismisses, then runs the handler. False (and nothing
    /// happens) when the alert is not shown or has no such button.
    bool tap(int buttonIndex);
    /// What Escape does: a tap on the cancel button. False (and nothing happens) when the
    /// alert has no cancel button or is not shown.
    bool cancel();
    /// Dismisses without running the handler.
    void dismiss();

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QString cancelButtonTitle() const { return m_cancelTitle; }
    QStringList otherButtonTitles() const { return m_otherTitles; }
    /// -1 when there is no cancel button.
    int cancelButtonIndex() const { return m_cancelTitle.isEmpty() ? -1 : 0; }
    int numberOfButtons() const;
    QString buttonTitleAtIndex(int index) const;

    /// The presented widget (null while not shown).
    QWidget* widget() const { return m_widget; }

signals:
    void dismissed(int buttonIndex);

private:
    void close(int buttonIndex, bool runHandler);

    QString m_title;
    QString m_message;
    QString m_cancelTitle;
    QStringList m_otherTitles;
    Handler m_handler;
    bool m_visible = false;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_focusBefore;
};

} // namespace kit
