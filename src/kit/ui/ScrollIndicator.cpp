/*
 * Paints a fading knob over a scroll area, computed from its hidden scroll bar. A change of value
 * runs flash, which shows the widget at full opacity and restarts the hold timer; the timeout runs
 * fadeOut, which lowers m_opacity until the widget hides. knobRect works in the area's
 * coordinates, and paintEvent shifts its result into the widget's own.
 */
#include "kit/ui/ScrollIndicator.h"

#include "kit/ui/Animation.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace kit {

ScrollIndicator* ScrollIndicator::attach(QAbstractScrollArea* area) {
    if (!area)
        return nullptr;
    // The indicator is found again as a child of the area, so a second call does not stack another
    // on top.
    if (ScrollIndicator* existing = of(area))
        return existing;
    return new ScrollIndicator(area);
}

ScrollIndicator* ScrollIndicator::of(const QAbstractScrollArea* area) {
    // Direct children only, so the indicator of a scroll area nested in the content is not
    // mistaken for this one's.
    return area ? area->findChild<ScrollIndicator*>(QString(), Qt::FindDirectChildrenOnly)
                : nullptr;
}

ScrollIndicator::ScrollIndicator(QAbstractScrollArea* area)
    : QWidget(area), m_area(area), m_hold(new QTimer(this)), m_fade(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->installEventFilter(this);

    m_hold->setSingleShot(true);
    m_hold->setInterval(HoldMs);
    connect(m_hold, &QTimer::timeout, this, &ScrollIndicator::fadeOut);
    m_fade->setDuration(FadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        update();
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (m_opacity <= 0)
            hide();
    });
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollIndicator::flash);
    // A new range changes the knob's length and place but does not by itself bring a hidden
    // indicator up.
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        place();
        update();
    });
    place();
}

QRect ScrollIndicator::knobRect() const {
    if (!m_area)
        return {};
    const QScrollBar* bar = m_area->verticalScrollBar();
    const int range = bar->maximum() - bar->minimum();
    if (range <= 0)
        return {};
    const QRect viewport = m_area->viewport()->geometry();
    // QRect::right() is the last column inside, hence the + 1. A viewport 375 wide at x 0 puts the
    // track at x 370 to 372, leaving 2 points free.
    const QRect track(viewport.right() + 1 - EdgeInset - Thickness, viewport.top() + EdgeInset,
                      Thickness, std::max(0, viewport.height() - 2 * EdgeInset));
    if (track.height() <= 0)
        return {};
    const double page = std::max(1, bar->pageStep());
    // A page of 600 and a range of 1800 on a 596-point track give 149, a quarter. The inner min
    // keeps the lower bound from exceeding the upper one on a track shorter than the minimum knob.
    const int length = std::clamp(int(track.height() * page / (range + page)),
                                  std::min(MinimumKnobLength, track.height()), track.height());
    const double along =
        double(std::clamp(bar->value(), bar->minimum(), bar->maximum()) - bar->minimum()) / range;
    // The knob travels only the track less its own length, so it ends flush with the bottom. In
    // that example, value 900 from minimum 0 is halfway: 447 * 0.5 rounds to 224 below the track's
    // top.
    const int top = track.top() + int((track.height() - length) * along + 0.5);
    return {track.left(), top, Thickness, length};
}

void ScrollIndicator::flash() {
    if (!m_area || knobRect().isEmpty())
        return;
    // A fade still running would overwrite the full opacity set next with its own falling value.
    m_fade->stop();
    m_opacity = 1;
    place();
    show();
    raise();
    update();
    // Starting a running timer begins its interval again, so the hold counts from the last move.
    m_hold->start();
}

void ScrollIndicator::fadeOut() {
    if (Animation::isInstant()) {
        m_opacity = 0;
        hide();
        return;
    }
    m_fade->stop();
    // Begins at the present opacity, so the knob does not jump in brightness.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(0.0);
    m_fade->start();
}

void ScrollIndicator::place() {
    if (!m_area)
        return;
    const QRect viewport = m_area->viewport()->geometry();
    // The widget spans the viewport's whole height and the knob moves inside it, so a scroll needs
    // a repaint rather than a new geometry.
    setGeometry(viewport.right() + 1 - EdgeInset - Thickness, viewport.top(), Thickness,
                viewport.height());
}

bool ScrollIndicator::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the area's own teardown sends events while it is no scroll area any more.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && watched == parent())
        place();
    return QWidget::eventFilter(watched, event);
}

void ScrollIndicator::paintEvent(QPaintEvent*) {
    const QRect knob = knobRect();
    if (knob.isEmpty() || m_opacity <= 0)
        return;
    // The knob is drawn once per length and copied in each frame of a scroll: a copy is
    // blended directly, where drawing the shape hands its few rows to the raster engine's
    // thread pool and waits for it.
    const qreal ratio = devicePixelRatioF();
    // The cached picture depends on size and pixel ratio, not on position, so scrolling through
    // content of constant length reuses it.
    if (m_knob.isNull() || m_knobSize != knob.size() || m_knob.devicePixelRatio() != ratio) {
        m_knobSize = knob.size();
        m_knob =
            QImage((QSizeF(knob.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_knob.setDevicePixelRatio(ratio);
        m_knob.fill(Qt::transparent);
        QPainter shape(&m_knob);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.setPen(QPen(QColor(255, 255, 255, 110), 0.5));
        shape.setBrush(QColor(0, 0, 0, 115));
        // Inset by half the 0.5-point pen, which keeps the outline within the image's edges.
        shape.drawRoundedRect(
            QRectF(QPointF(0, 0), QSizeF(knob.size())).adjusted(0.25, 0.25, -0.25, -0.25),
            Thickness / 2.0, Thickness / 2.0);
    }
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    // Subtracting pos() turns area coordinates into the widget's: a knob at (370, 226) in a widget
    // at (370, 0) is drawn at (0, 226).
    painter.drawImage(knob.topLeft() - pos(), m_knob);
}

} // namespace kit
