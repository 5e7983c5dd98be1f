/*
 * Builds a bar of three labels beneath one button that covers them, so a press anywhere highlights
 * the bar and a click goes to the host. Audio service notifications run updateView, which rewrites
 * and lays out the texts when they changed and then calls the host. A host in turn calls
 * showAudioDockIn, which sets the toolbar's visibility and finds an existing dock by its tag.
 * Screens in one navigation controller thus share a dock, and the latest caller becomes its
 * delegate.
 */
#include "Views/Audio/AudioDock.h"

#include "Essentials/Model/Track.h"
#include "Services/Audio/AudioService.h"
#include "Services/Brand/BrandService.h"
#include "Utilities/VortelaneUtility.h"
#include "Views/Audio/AudioStoryboard.h"

#include "kit/ui/BackgroundColor.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/ViewTag.h"

#include <QResizeEvent>

#include <cmath>

namespace {
constexpr int kMargin = 10;

/// The width the label's text needs in its font.
int textWidth(const kit::Label* label) {
    // Two spare pixels are added to the advance; empty text takes no width at all.
    return label->text().isEmpty() ? 0 : label->fontMetrics().horizontalAdvance(label->text()) + 2;
}
} // namespace

AudioDock::AudioDock(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    kit::setBackgroundColor(this, QColor(255, 255, 255, int(255 * 0.7)));

    m_icon = new kit::Label(QStringLiteral("\u25B3"), this);
    m_title = new kit::Label(QString(), this);
    m_duration = new kit::Label(QString(), this);
    m_button = new kit::Button(QString(), this);
    m_icon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_button->raise();
    // Qt emits released before clicked, so the normal look is back by the time openAudioPlayer
    // runs.
    connect(m_button, &QAbstractButton::pressed, this, &AudioDock::select);
    connect(m_button, &QAbstractButton::clicked, this, &AudioDock::openAudioPlayer);
    // Leaving the bar (or lifting outside it) gives no click: only the normal look comes back.
    connect(m_button, &QAbstractButton::released, this, &AudioDock::deselect);

    applyThemes(false);
    assignConstraints();

    auto& center = kit::NotificationCenter::defaultCenter();
    for (const QString& name :
         {AudioService::AmountPlayedChangeNotification, AudioService::StateChangedNotification})
        m_observations.push_back(
            center.addObserver(name, nullptr, [this](const kit::Notification&) { updateView(); }));
}

AudioDock::~AudioDock() = default;

void AudioDock::setDelegate(QObject* delegate) {
    m_delegate = delegate;
    // Null when the object does not implement the interface; the dock then makes no calls to it.
    // The raw pointer is valid only as long as the weak m_delegate is set, which is why callers
    // test both.
    m_delegateInterface = dynamic_cast<AudioDockDelegate*>(delegate);
}

void AudioDock::applyThemes(bool highlighted) {
    auto& brand = BrandService::shared();
    brand.themeLabel(m_icon, {}, highlighted ? "dock_icon_selected" : "dock_icon");
    brand.themeLabel(m_title, {}, highlighted ? "dock_text_selected" : "dock_text");
    brand.themeLabel(m_duration, {}, highlighted ? "dock_text_selected" : "dock_text");
}

void AudioDock::assignConstraints() {
    if (m_constraintsDefined)
        return;
    // Until this is set, resizeEvent leaves the children alone, as the label pointers may still be
    // null. The first layout is then run by hand with an event of unchanged size.
    m_constraintsDefined = true;
    QResizeEvent event(size(), size());
    resizeEvent(&event);
}

void AudioDock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_constraintsDefined)
        return;
    const int w = width();
    const int h = height();
    m_button->setGeometry(rect());
    m_icon->setGeometry(kMargin, 0, h, h);
    // The time never shrinks; the title gives way.
    const int durationWidth = std::min(textWidth(m_duration), std::max(0, w - kMargin));
    m_duration->setGeometry(w - kMargin - durationWidth, 0, durationWidth, h);
    // QRect::right() is the last pixel inside the rectangle, so the next free one is one further.
    const int left = m_icon->geometry().right() + 1;
    const int right = m_duration->geometry().left();
    const int wanted = textWidth(m_title);
    // Centred on the dock, but kept between the icon and the time.
    int x = (w - wanted) / 2;
    int titleWidth = wanted;
    // With w 300, h 44, a time 32 wide and a title 220 wide, the icon ends at 54 and the time
    // starts at 258. The centred x of 40 moves to 54, and the width is cut to 204.
    if (x < left)
        x = left;
    if (x + titleWidth > right)
        titleWidth = std::max(0, right - x);
    m_title->setGeometry(x, 0, titleWidth, h);
}

void AudioDock::updateView() {
    const CurrentTrackInfo info = AudioService::shared().currentTrackInfo();
    // A negative double has no defined conversion to quint64, so it is raised to 0 first.
    const double played = std::max(0.0, info.amountPlayed);
    // Rounds to the nearest second with halves up: 59.5 shows as "1:00".
    const auto seconds = quint64(std::floor(played + 0.5));
    const QString duration = VortelaneUtility::formattedDuration(seconds, true).value_or(QString());
    // A missing track or title shows as empty text.
    const QString title = QStringLiteral("%1. %2")
                              .arg(info.trackIndex)
                              .arg(info.track ? info.track->title() : QString());
    // Most refreshes (ten a second while playing) change neither text: nothing to lay out.
    if (duration != m_duration->text() || title != m_title->text()) {
        m_duration->setText(duration);
        m_title->setText(title);
        // The label widths follow from their texts, so new text needs a new layout although the
        // dock kept its size.
        QResizeEvent event(size(), size());
        resizeEvent(&event);
    }
    // Also runs when the texts stayed the same, because playback may have started or stopped and
    // the host decides on the toolbar from that.
    if (m_delegate && m_delegateInterface)
        m_delegateInterface->playerStateChanged();
}

void AudioDock::select() {
    applyThemes(true);
}

void AudioDock::deselect() {
    applyThemes(false);
}

void AudioDock::openAudioPlayer() {
    // Repeats what released did after a real click, but restores the look when this is called
    // directly after select().
    deselect();
    if (m_delegate && m_delegateInterface)
        m_delegateInterface->openAudioPlayer();
}

AudioDock* AudioDock::showAudioDockIn(kit::ViewController* host, AudioDockDelegate* delegate,
                                      bool animated) {
    kit::NavigationController* navigation = host->navigationController();
    if (!navigation)
        return nullptr;
    navigation->setToolbarHidden(!AudioService::shared().playing(), animated);
    kit::Toolbar* toolbar = navigation->toolbar();
    auto* dock = qobject_cast<AudioDock*>(toolbar->viewWithTag(staticTag()));
    if (!dock) {
        dock = new AudioDock(toolbar->bounds());
        // The lookup above depends on this tag; without it each call would add another dock.
        kit::setTag(dock, staticTag());
        toolbar->addItemView(dock);
        dock->updateGeometry();
    }
    // Done for a reused dock too, so the calls go to the newest host. The template has already
    // converted the host to its interface, so setDelegate's dynamic_cast is not needed.
    dock->m_delegate = host;
    dock->m_delegateInterface = delegate;
    return dock;
}

void AudioDock::pushAudioPlayer(kit::NavigationController* navigation) {
    if (!navigation)
        return;
    kit::ViewController* player = kit::Storyboard::storyboardWithName(AudioStoryboard::Name)
                                      .instantiateInitialViewController();
    navigation->pushViewController(player, true);
}
