/*
 * Builds a plain white screen whose single centred label names the storyboard, and the scene if
 * there is one, that it fills in for.
 */
#include "Launch/StandInViewController.h"

#include "kit/ui/BackgroundColor.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"

#include <QVBoxLayout>

StandInViewController::StandInViewController(const QString& storyboard, const QString& scene,
                                             QObject* parent)
    : kit::ViewController(parent), m_storyboard(storyboard), m_scene(scene) {
    setTitle(scene.isEmpty() ? storyboard : scene);
}

void StandInViewController::loadView() {
    auto* view = new QWidget;
    kit::setBackgroundColor(view, Qt::white);
    auto* layout = new QVBoxLayout(view);
    // Storyboard "Login" with scene "UpdatePassword" gives "Login/UpdatePassword"; without a scene
    // it is just "Login".
    const QString name =
        m_scene.isEmpty() ? m_storyboard : m_storyboard + QLatin1Char('/') + m_scene;
    m_label = new kit::Label(QStringLiteral("%1: a stand-in, not built yet").arg(name), view);
    m_label->setNumberOfLines(0);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    setView(view);
}

void StandInViewController::viewWillAppear(bool animated) {
    // The launch and welcome screens hide the bar, so it is brought back here to show the title.
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(false, animated);
}
