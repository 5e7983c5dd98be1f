/*
 * Covers a view with a widget that blocks its mouse input and shows a painted spinner and a text
 * on a centred panel. `showOver` creates the display and enters it in a file-wide list that
 * `visibleHUDs` reads. A timer then advances the panel's phase and repaints it, while an event
 * filter on the covered view makes the display follow its size. `dismiss` ends all this at once
 * but leaves the deletion to the event loop.
 */
#include "kit/ui/ProgressHUD.h"

#include "kit/ui/Window.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace kit {

namespace {

// The pointers turn null when a display is destroyed, so readers of the list test each one.
QList<QPointer<ProgressHUD>>& presented() {
    static QList<QPointer<ProgressHUD>> huds;
    return huds;
}

constexpr int IndicatorSize = 37;
constexpr int Spokes = 12;

/// The panel: light or extra-light, with room for the indicator at its top.
class Panel : public QWidget {
public:
    Panel(QWidget* parent, ProgressHUD::Style style) : QWidget(parent), m_style(style) {}
    int phase = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_style == ProgressHUD::Style::Light ? QColor(235, 235, 235, 235)
                                                              : QColor(252, 252, 252, 245));
        painter.drawRoundedRect(rect(), 10, 10);
        const QPointF centre(width() / 2.0, 14 + IndicatorSize / 2.0);
        for (int spoke = 0; spoke < Spokes; ++spoke) {
            // Steps from the darkest spoke, 0 to 11; adding Spokes keeps the remainder from going
            // negative. At phase 5, spoke 5 has age 0 and alpha 255, spoke 0 has age 7 and alpha
            // 129.
            const int age = (spoke - phase + Spokes) % Spokes;
            painter.setPen(
                QPen(QColor(60, 60, 60, 255 - age * 18), 3, Qt::SolidLine, Qt::RoundCap));
            const double angle = spoke * 2 * M_PI / Spokes;
            const QPointF direction(std::cos(angle), std::sin(angle));
            painter.drawLine(centre + direction * 9, centre + direction * 17);
        }
    }

private:
    ProgressHUD::Style m_style;
};

} // namespace

ProgressHUD::ProgressHUD(QWidget* view, Style style, const QString& text)
    : QWidget(view), m_style(style) {
    setObjectName(QStringLiteral("kitProgressHUD"));
    // Touches on the display stop here: ignored, they would reach the covered view.
    setAttribute(Qt::WA_NoMousePropagation);
    auto* panel = new Panel(this, style);
    m_panel = panel;
    auto* panelLayout = new QVBoxLayout(panel);
    // The spinner is painted, so the layout does not know of it: the top margin of 14 + 37 + 10 =
    // 61 keeps the label below it.
    panelLayout->setContentsMargins(16, 14 + IndicatorSize + 10, 16, 14);
    m_label = new QLabel(text, panel);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setVisible(!text.isEmpty());
    panelLayout->addWidget(m_label);
    auto* centre = new QVBoxLayout(this);
    centre->addWidget(panel, 0, Qt::AlignCenter);
    panel->setMinimumWidth(120);
    if (view) {
        view->installEventFilter(this);
        setGeometry(view->rect());
    }
    m_timer = startTimer(80);
}

ProgressHUD::~ProgressHUD() {
    presented().removeAll(this);
}

ProgressHUD* ProgressHUD::showOver(QWidget* view, Style style, const QString& text) {
    // With no key window either, the display gets no parent and opens as a window of its own.
    if (!view)
        view = Window::keyWindow();
    auto* hud = new ProgressHUD(view, style, text);
    presented().append(hud);
    hud->show();
    hud->raise();
    return hud;
}

QList<ProgressHUD*> ProgressHUD::visibleHUDs() {
    QList<ProgressHUD*> huds;
    for (const auto& hud : std::as_const(presented()))
        if (hud)
            huds.append(hud.data());
    return huds;
}

QString ProgressHUD::text() const {
    return m_label->text();
}

void ProgressHUD::dismiss() {
    if (m_dismissed)
        return;
    m_dismissed = true;
    // The object lives on until the event loop deletes it, so without this `visibleHUDs` would
    // still return it.
    presented().removeAll(this);
    killTimer(m_timer);
    hide();
    deleteLater();
}

bool ProgressHUD::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // False lets the covered view handle the event as well.
    return false;
}

void ProgressHUD::timerEvent(QTimerEvent*) {
    auto* panel = static_cast<Panel*>(m_panel);
    panel->phase = (panel->phase + 1) % Spokes;
    panel->update();
}

} // namespace kit
