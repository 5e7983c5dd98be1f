/*
 * Fades a view by laying a grabbed picture of its old look over it, changing the view underneath
 * and animating the picture's opacity to 0. The picture is a child of the view, and its object
 * name is the one record of a running fade: a later call finds it by that name and replaces it.
 */
#include "kit/ui/Transition.h"

#include "kit/core/MainQueue.h"
#include "kit/ui/Animation.h"
#include "kit/ui/ImageView.h"

#include <QPointer>
#include <QWidget>

namespace kit {

namespace {
const QString SnapshotName = QStringLiteral("kitTransitionSnapshot");
}

void Transition::crossDissolve(QWidget* view, double duration, const std::function<void()>& changes,
                               std::function<void(bool)> completion) {
    const bool fades = view && duration > 0 && !Animation::isInstant() && view->isVisible() &&
                       !view->size().isEmpty();
    if (!fades) {
        if (changes)
            changes();
        if (completion)
            main::async([completion = std::move(completion)] { completion(true); });
        return;
    }
    // A running transition's snapshot goes; the new one shows the look drawn now.
    delete runningSnapshot(view);
    // Grabbed before `changes` runs, since the old look can no longer be drawn afterwards.
    auto* snapshot = new ImageView(view->grab().toImage(), view);
    snapshot->setObjectName(SnapshotName);
    snapshot->setContentMode(ImageView::ContentMode::ScaleToFill);
    snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    snapshot->setGeometry(view->rect());
    if (changes)
        changes();
    snapshot->show();
    // Raised after `changes`, so that child views added there lie under the snapshot too.
    snapshot->raise();
    // Null once a newer transition or the end of the view has deleted the snapshot; deleting null
    // then does nothing.
    QPointer<ImageView> guard(snapshot);
    Animation::animate(
        duration, [snapshot] { snapshot->setOpacity(0); },
        [guard, completion = std::move(completion)](bool finished) {
            delete guard.data();
            if (completion)
                completion(finished);
        });
}

QWidget* Transition::runningSnapshot(QWidget* view) {
    return view ? view->findChild<QWidget*>(SnapshotName, Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace kit
