/*
 * Shows a fixed confirmation text and one button that leads back. The labels and the button are
 * built once with the view and themed again on each appearance. Once the screen has appeared, it
 * edits the navigation stack beneath itself, so that the button's plain one-step pop ends on the
 * screen before the requesting one.
 */
#include "Views/Login/RequestedPasswordResetController.h"

#include "App/AppRoot.h"
#include "Services/Brand/BrandService.h"
#include "Views/Login/LoginViews.h"
#include "Views/Login/RequestingPasswordResetController.h"

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"

#include <QVBoxLayout>

RequestedPasswordResetController::RequestedPasswordResetController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

void RequestedPasswordResetController::loadView() {
    QVBoxLayout* column = nullptr;
    QWidget* view = LoginViews::makeFormView(&column);
    m_titleLabel = new kit::Label(QStringLiteral("Check your e-mail"), view);
    m_titleLabel->setNumberOfLines(0);
    m_body = new kit::Label(
        QStringLiteral("If the address belongs to an account, a link to set a new password is "
                       "on its way. Open it on this computer to choose your new password."),
        view);
    m_body->setNumberOfLines(0);
    m_dismissButton = new kit::Button(QStringLiteral("Back to Sign In"), view);
    m_dismissButton->setObjectName(QStringLiteral("dismissButton"));
    m_dismissButton->setMinimumHeight(LoginViews::ButtonHeight);
    column->addWidget(m_titleLabel);
    column->addWidget(m_body);
    column->addWidget(m_dismissButton);
    // The stretch takes the spare height, so the controls stay together at the top.
    column->addStretch(1);
    connect(m_dismissButton, &kit::Button::clicked, this,
            &RequestedPasswordResetController::closeAction);
    setView(view);
}

void RequestedPasswordResetController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    auto& brand = m_root.service<BrandService>();
    brand.themeLabel(m_titleLabel, {}, QStringLiteral("title"));
    brand.themeLabel(m_body);
    brand.themeButtonWithClass(m_dismissButton, QStringLiteral("primary"));
}

void RequestedPasswordResetController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    auto* navigation = navigationController();
    if (!navigation)
        return;
    // Going back skips the requesting screen. Only that screen goes: when this screen appears
    // again (after a screen pushed on top of it has left) the one below is the sign-in
    // screen, which stays.
    QList<kit::ViewController*> screens = navigation->viewControllers();
    // With sign-in, requesting and this screen stacked, the size is 3, so index 1 is tested and
    // removed, which leaves sign-in and this screen. The size check comes first because a lone
    // screen would give index -1.
    if (screens.size() >= 2 &&
        qobject_cast<RequestingPasswordResetController*>(screens.at(screens.size() - 2))) {
        screens.removeAt(screens.size() - 2);
        navigation->setViewControllers(screens, false);
    }
}

void RequestedPasswordResetController::closeAction() {
    // Without a navigation controller there is nothing to pop, and the button has no effect.
    if (auto* navigation = navigationController())
        navigation->popViewController(true);
}
