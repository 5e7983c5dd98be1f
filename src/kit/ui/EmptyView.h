#pragma once

#include <QWidget>

namespace kit {

class ActivityIndicatorView;
class Button;
class Label;

/// What a list shows when it has nothing: a title, a refresh button and, in the button's
/// place while a refresh runs, a spinner. The texts are handed in; the parts are exposed so
/// that a screen can theme them. A tap on the button sends `refreshRequested`; the screen
/// then calls `startRefresh` and, when done, `stopRefresh`. Fade it with `kit::setAlpha`.
class EmptyView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyView(QWidget* parent = nullptr);

    Label* titleLabel() const { return m_title; }
    Button* refreshButton() const { return m_button; }
    ActivityIndicatorView* activityIndicator() const { return m_spinner; }

    void setTitle(const QString& title);
    void setButtonTitle(const QString& title);

    /// The spinner runs and the button hides.
    void startRefresh();
    /// The spinner stops and the button shows again.
    void stopRefresh();
    bool isRefreshing() const;

signals:
    void refreshRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Label* m_title = nullptr;
    Button* m_button = nullptr;
    ActivityIndicatorView* m_spinner = nullptr;
};

} // namespace kit
