/*
 * Turns property changes made inside a callback into Qt animations and reports when they have
 * ended. `animate` pushes a block on a stack, runs the callback and pops the block; `setProperty`,
 * called meanwhile, reads the top block's options and either writes the value at once or starts an
 * animation group owned by the target. Each group shares ownership of its block and counts it down
 * when destroyed, which leads to `complete`. The stack and the counters are plain data without a
 * lock, so calls must stay on one thread.
 */
#include "kit/ui/Animation.h"

#include "kit/core/MainQueue.h"

#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include <memory>
#include <vector>

namespace kit {

namespace {

/// A running animation block: its completion waits for the animations it started.
struct Block {
    Animation::Options options;
    std::function<void(bool)> completion;
    int pending = 0;
    bool allFinished = true;
};

bool g_instant = false;
std::vector<std::shared_ptr<Block>> g_blocks;
int g_running = 0;

// Rounds to the nearest millisecond: 0.0126 s gives 12.6 + 0.5 = 13.1, cut to 13. Negative input
// becomes 0, since Qt rejects negative durations.
int milliseconds(double seconds) {
    return seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
}

QByteArray animationName(const QByteArray& property) {
    return QByteArrayLiteral("kit.animation.") + property;
}

// Taking the completion out leaves null in the block, so a second call for the same block does
// nothing.
void complete(const std::shared_ptr<Block>& block) {
    if (auto completion = std::exchange(block->completion, nullptr))
        main::async([completion = std::move(completion), finished = block->allFinished] {
            completion(finished);
        });
}

} // namespace

void Animation::setInstant(bool instant) {
    g_instant = instant;
}

bool Animation::isInstant() {
    return g_instant;
}

void Animation::animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool)> completion) {
    Options options;
    options.duration = duration;
    animate(options, changes, std::move(completion));
}

void Animation::animate(const Options& options, const std::function<void()>& changes,
                        std::function<void(bool)> completion) {
    auto block = std::make_shared<Block>();
    block->options = options;
    block->completion = std::move(completion);
    g_blocks.push_back(block);
    try {
        if (changes)
            changes();
    } catch (...) {
        // A throwing callback must not leave its block on the stack, or later changes outside it
        // would still animate with its options.
        g_blocks.pop_back();
        throw;
    }
    g_blocks.pop_back();
    if (block->pending == 0)
        complete(block);
}

std::optional<Animation::Options> Animation::current() {
    // Only the top of the stack counts, so a block of duration 0 inside an animated one turns
    // animation off for its own changes.
    if (g_instant || g_blocks.empty() || g_blocks.back()->options.duration <= 0)
        return std::nullopt;
    return g_blocks.back()->options;
}

void Animation::setProperty(QObject* target, const QByteArray& property, const QVariant& value) {
    if (!target)
        return;
    const QByteArray name = animationName(property);
    if (auto* running = target->findChild<QAbstractAnimation*>(QString::fromLatin1(name),
                                                               Qt::FindDirectChildrenOnly)) {
        // The old group must go before the start value is read below: stopped at 0.4 on its way
        // from 0 to 1, the property still holds 0.4 and the new move begins there.
        running->stop();
        delete running;
    }
    const auto options = current();
    if (!options) {
        target->setProperty(property.constData(), value);
        return;
    }
    auto* move = new QPropertyAnimation(target, property);
    move->setDuration(milliseconds(options->duration));
    move->setStartValue(target->property(property.constData()));
    move->setEndValue(value);
    move->setEasingCurve(easingCurve(*options));
    auto* group = new QSequentialAnimationGroup(target);
    group->setObjectName(QString::fromLatin1(name));
    if (options->delay > 0)
        group->addPause(milliseconds(options->delay));
    group->addAnimation(move);
    // The block completes when the last of its animations ends; one that is replaced or
    // loses its target before the end completes it with finished false.
    std::shared_ptr<Block> block = g_blocks.back();
    ++block->pending;
    ++g_running;
    // Shared by both handlers, because the group can no longer be asked how it ended once it emits
    // `destroyed`.
    auto finished = std::make_shared<bool>(false);
    QObject::connect(group, &QAbstractAnimation::finished, group, [group, finished] {
        *finished = true;
        group->deleteLater();
    });
    // A natural end, a replacement and the loss of the target all destroy the group, so the
    // counting is done here. Stopping part way emits no `finished`, which leaves the flag false.
    QObject::connect(group, &QObject::destroyed, [block, finished] {
        --g_running;
        block->allFinished = block->allFinished && *finished;
        if (--block->pending == 0)
            complete(block);
    });
    group->start();
}

QEasingCurve Animation::easingCurve(const Options& options) {
    if (options.springDamping) {
        // Critically or over-damped springs settle without overshoot; lighter ones bounce.
        if (*options.springDamping >= 1.0)
            return QEasingCurve(QEasingCurve::OutCubic);
        QEasingCurve curve(QEasingCurve::OutBack);
        // Damping 0.5 gives (1 - 0.5) * 3 = 1.5; a lighter 0.2 gives 2.4 and so a larger
        // overshoot.
        curve.setOvershoot(static_cast<qreal>((1.0 - *options.springDamping) * 3.0));
        return curve;
    }
    switch (options.curve) {
    case Curve::EaseIn:
        return QEasingCurve(QEasingCurve::InQuad);
    case Curve::EaseOut:
        return QEasingCurve(QEasingCurve::OutQuad);
    case Curve::Linear:
        return QEasingCurve(QEasingCurve::Linear);
    case Curve::EaseInOut:
        break;
    }
    return QEasingCurve(QEasingCurve::InOutQuad);
}

int Animation::runningCount() {
    return g_running;
}

} // namespace kit
