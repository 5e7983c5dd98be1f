/*
 * Passes player calls on to an engine made by a function that is looked up in a media module at
 * run time. The constructor resolves that function and hands the new engine hooks for main-thread
 * calls, logging and interruptions. When the lookup fails, m_engine stays null and this class
 * answers by itself: a start ends in Error, a stop in Stopped, and positions and lengths are 0.
 */
#include "kit/media/GStreamerAudioEngine.h"

#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/core/NotificationCenter.h"
#include "kit/media/AudioSession.h"
#include "kit/media/MediaModule.h"

#include <QVariantMap>

#include <atomic>

namespace kit {

namespace {
std::atomic<GStreamerAudioEngine::Options::Output> g_standardOutput =
    GStreamerAudioEngine::Options::Output::Default;
}

GStreamerAudioEngine::Options GStreamerAudioEngine::Options::standard() {
    Options options;
    options.output = g_standardOutput.load();
    return options;
}

void GStreamerAudioEngine::setStandardOutput(Options::Output output) {
    g_standardOutput.store(output);
}

GStreamerAudioEngine::GStreamerAudioEngine(Options options) {
    // The load error is kept because it is only logged later, when a start is asked for.
    const auto make = reinterpret_cast<Maker>(MediaModule::resolve(MakerSymbol, &m_loadError));
    if (!make)
        return;
    Hooks hooks;
    hooks.toMain = [](std::function<void()> work) { main::async(std::move(work)); };
    hooks.log = [](bool error, const QString& line) {
        Log::write(error ? Log::Level::Error : Log::Level::Warning, line);
    };
    hooks.interrupted = [](int interruptionType) {
        NotificationCenter::defaultCenter().postOnMain(
            Notification{AudioSession::interruptionNotification, nullptr,
                         QVariantMap{{AudioSession::interruptionTypeKey, interruptionType}}});
    };
    // options and hooks are locals, so these pointers are good only until the constructor returns.
    m_engine.reset(make(this, &options, &hooks));
}

GStreamerAudioEngine::~GStreamerAudioEngine() = default;

void GStreamerAudioEngine::setStateWithoutEngine(AudioEngineState state) {
    m_state = state;
    // The report is queued, so this object may be gone when it runs; the weak token is tested
    // before anything of this is touched. The state is captured by value, so two quick changes are
    // reported as two different states.
    main::async([token = std::weak_ptr<int>(m_alive), this, state] {
        if (token.expired())
            return;
        if (auto* delegate = this->delegate())
            delegate->audioEngineChangedToState(*this, state);
    });
}

void GStreamerAudioEngine::startPlayingURL(const QUrl& url) {
    if (m_engine)
        return m_engine->startPlayingURL(url);
    Log::warning(QStringLiteral("Audio: cannot play %1: %2").arg(url.fileName(), m_loadError));
    setStateWithoutEngine(AudioEngineState::Error);
}

void GStreamerAudioEngine::pause() {
    if (m_engine)
        m_engine->pause();
}

void GStreamerAudioEngine::resume() {
    if (m_engine)
        m_engine->resume();
}

void GStreamerAudioEngine::stop() {
    if (m_engine)
        return m_engine->stop();
    setStateWithoutEngine(AudioEngineState::Stopped);
}

void GStreamerAudioEngine::seekToSeconds(double seconds) {
    if (m_engine)
        m_engine->seekToSeconds(seconds);
}

void GStreamerAudioEngine::setNextURL(const QUrl& url, bool flushBuffers) {
    if (m_engine)
        return m_engine->setNextURL(url, flushBuffers);
    // An empty URL means stop, so it must be caught before startPlayingURL, which would report
    // Error. With no buffered audio, flushBuffers makes no difference here.
    if (url.isEmpty())
        return stop();
    startPlayingURL(url);
}

double GStreamerAudioEngine::secondsPlayed() const {
    return m_engine ? m_engine->secondsPlayed() : 0;
}

double GStreamerAudioEngine::trackLengthSeconds() const {
    return m_engine ? m_engine->trackLengthSeconds() : 0;
}

AudioEngineState GStreamerAudioEngine::state() const {
    return m_engine ? m_engine->state() : m_state.load();
}

bool GStreamerAudioEngine::isSettled() const {
    return !m_engine || m_engine->isSettled();
}

} // namespace kit
