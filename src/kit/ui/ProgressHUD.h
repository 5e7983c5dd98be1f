#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace kit {

/// A progress display over a view: a spinning indicator with a text on a light or extra-light
/// panel; it covers the view and blocks touches until it is dismissed. `visibleHUDs` lists
/// the shown ones (for tests). It belongs to the view it covers and is deleted after its
/// dismissal or with that view. Main thread only.
class ProgressHUD : public QWidget {
    Q_OBJECT
public:
    enum class Style { Light, ExtraLight };

    /// Shows a display over `view` (the key window when null).
    static ProgressHUD* showOver(QWidget* view, Style style, const QString& text);
    static QList<ProgressHUD*> visibleHUDs();

    Style style() const { return m_style; }
    QString text() const;

    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

public:
    ~ProgressHUD() override;

private:
    ProgressHUD(QWidget* view, Style style, const QString& text);

    Style m_style;
    QLabel* m_label = nullptr;
    QWidget* m_panel = nullptr;
    bool m_dismissed = false;
    int m_timer = 0;
    int m_phase = 0;
};

} // namespace kit
