/*
 * Builds a screen's view on first use and passes life-cycle calls down a tree of controllers.
 * Containers call the `send` methods; each runs the screen's own callback first and then a
 * `forward` hook, through which a container reaches the child it shows.
 */
#include "kit/ui/ViewController.h"

#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Screen.h"

namespace kit {

ViewController::ViewController(QObject* parent) : QObject(parent) {}

ViewController::~ViewController() {
    // Child controllers go first, while the views they hold in this one's view still live.
    const auto children = findChildren<ViewController*>(Qt::FindDirectChildrenOnly);
    for (ViewController* child : children)
        delete child;
    // Null when a parent widget has deleted the view already.
    delete m_view.data();
}

QWidget* ViewController::view() {
    // `m_loading` stops a `loadView` that asks for `view()` before setting one from starting
    // itself again; it gets null instead.
    if (!m_view && !m_loading) {
        m_loading = true;
        loadView();
        // Covers overrides of `loadView` that set no view.
        if (!m_view)
            setView(new QWidget);
        // Cleared before `viewDidLoad`, which already finds the finished view through `view()`.
        m_loading = false;
        viewDidLoad();
        forwardViewLoaded();
    }
    return m_view;
}

void ViewController::loadView() {
    setView(new QWidget);
}

void ViewController::setView(QWidget* view) {
    m_view = view;
}

NavigationItem* ViewController::navigationItem() {
    if (!m_navigationItem)
        m_navigationItem = new NavigationItem(this);
    return m_navigationItem;
}

QString ViewController::title() const {
    // Reading the title makes no navigation item; only setting one does.
    return m_navigationItem ? m_navigationItem->title() : QString();
}

void ViewController::setTitle(const QString& title) {
    navigationItem()->setTitle(title);
}

NavigationController* ViewController::navigationController() const {
    // The parent object is the link to the container: any other kind of parent gives null.
    return qobject_cast<NavigationController*>(parent());
}

int ViewController::topLayoutGuideLength() const {
    const NavigationController* navigation = navigationController();
    return navigation ? navigation->topLayoutGuideLength() : 0;
}

int ViewController::supportedInterfaceOrientations() const {
    return InterfaceOrientationMaskAllButUpsideDown;
}

void ViewController::sendWillAppear(bool animated) {
    viewWillAppear(animated);
    // The flags are appearing and did: (true, false) is will appear, (false, true) is did
    // disappear.
    forwardAppearance(true, false, animated);
}

void ViewController::sendDidAppear(bool animated) {
    viewDidAppear(animated);
    forwardAppearance(true, true, animated);
}

void ViewController::sendWillDisappear(bool animated) {
    viewWillDisappear(animated);
    forwardAppearance(false, false, animated);
}

void ViewController::sendDidDisappear(bool animated) {
    viewDidDisappear(animated);
    forwardAppearance(false, true, animated);
}

void ViewController::sendWillRotate(int orientation, double duration) {
    willRotateToInterfaceOrientation(orientation, duration);
    forwardRotation(true, orientation, duration);
}

void ViewController::sendDidRotate(int fromOrientation) {
    didRotateFromInterfaceOrientation(fromOrientation);
    forwardRotation(false, fromOrientation, 0);
}

} // namespace kit
