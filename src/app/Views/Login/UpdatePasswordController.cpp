/*
 * Takes a new password, sends it to the account service and leaves the screen once the closing
 * alert is dismissed. Submitting first switches to a busy look, in which the button is hidden and
 * the spinner runs; that spinner is also the flag that blocks a second submission. An empty
 * password brings the idle look back so that the member can try again. Both an accepted and a
 * rejected update end in an alert that pops the screen, and they differ in the event tracked and
 * the texts shown.
 */
#include "Views/Login/UpdatePasswordController.h"

#include "App/AppRoot.h"
#include "App/SharedData.h"
#include "Services/Account/AccountService.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Brand/BrandService.h"
#include "Views/Login/LoginViews.h"

#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TextField.h"

#include <QPointer>
#include <QVBoxLayout>

UpdatePasswordController::UpdatePasswordController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

void UpdatePasswordController::loadView() {
    QVBoxLayout* column = nullptr;
    QWidget* view = LoginViews::makeFormView(&column);
    m_passwordLabel = new kit::Label(QStringLiteral("New password"), view);
    m_password = new kit::TextField(view);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setSecureTextEntry(true);
    m_password->setPlaceholder(QStringLiteral("New password"));
    m_password->setMinimumHeight(LoginViews::ButtonHeight);
    m_setPasswordButton = new kit::Button(QStringLiteral("Set Password"), view);
    m_setPasswordButton->setObjectName(QStringLiteral("setPasswordButton"));
    m_setPasswordButton->setMinimumHeight(LoginViews::ButtonHeight);
    m_progress = new kit::ActivityIndicatorView(kit::ActivityIndicatorView::Style::Gray, view);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setFixedSize(LoginViews::ButtonHeight, LoginViews::ButtonHeight);
    column->addWidget(m_passwordLabel);
    column->addWidget(m_password);
    column->addWidget(m_setPasswordButton);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_setPasswordButton, &kit::Button::clicked, this,
            &UpdatePasswordController::submitPassword);
    setView(view);
}

void UpdatePasswordController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    auto& brand = m_root.service<BrandService>();
    // The screen can also appear outside a navigation controller; then only its own controls are
    // themed.
    if (auto* navigation = navigationController())
        brand.themeNavigation(navigation, animated);
    brand.themeLabel(m_passwordLabel);
    brand.themeTextField(m_password);
    brand.themeButtonWithClass(m_setPasswordButton, QStringLiteral("primary"));
}

void UpdatePasswordController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    // Emptying the field keeps the typed password from lingering in the widget after the screen
    // has left view.
    m_password->setText(QString());
}

void UpdatePasswordController::hideAction() {
    m_setPasswordButton->hide();
    // submitPassword reads the running spinner as its busy flag, so the spinner and the button
    // must change together, here and in showAction.
    m_progress->startAnimating();
}

void UpdatePasswordController::showAction() {
    m_setPasswordButton->show();
    m_progress->stopAnimating();
}

void UpdatePasswordController::submitPassword() {
    // A second return while the update runs sends nothing more.
    if (m_progress->isAnimating())
        return;
    // Going busy before the empty check means the guard above also holds while the
    // missing-password alert is open. In return, that path has to call showAction when the alert
    // closes.
    hideAction();
    QPointer<UpdatePasswordController> self(this);
    const auto translated = [this](const QString& key) {
        return LoginViews::translated(m_root, key);
    };
    const QString password = m_password->text();
    // Only a zero-length text is stopped here; a single space counts as a password and goes to the
    // service.
    if (password.isEmpty()) {
        const QString stem = MissingPasswordStem;
        kit::Alert::showAlert(translated(stem + QStringLiteral(".alert.title")),
                              translated(stem + QStringLiteral(".alert.message")),
                              translated(stem + QStringLiteral(".alert.close_button")), {},
                              [self](int) {
                                  if (self)
                                      self->showAction();
                              });
        return;
    }
    m_root.service<AccountService>()
        .updatePassword(password)
        .then([self, translated] {
            // The translated helper captured a plain this pointer, so it may be called only after
            // this check has shown that the screen still exists.
            if (!self)
                return;
            // The link is used up: a later welcome screen does not offer it again.
            self->m_root.service<SharedData>().removeValue(SharedData::ResetPasswordTokenKey);
            self->m_root.service<AnalyticsService>().track(PasswordChangedEvent);
            const QString stem = SuccessStem;
            kit::Alert::showAlert(translated(stem + QStringLiteral(".alert.title")),
                                  translated(stem + QStringLiteral(".alert.message")),
                                  translated(stem + QStringLiteral(".alert.close_button")), {},
                                  [self](int) {
                                      // The busy look is not undone on this path, so nothing can
                                      // be submitted again between the success and the pop.
                                      if (self)
                                          self->launchApplication();
                                  });
        })
        .catchError([self](const kit::Rejection&) {
            // The reason for the rejection is not looked at, so each rejection leads to the same
            // event and alert.
            if (self)
                self->showSomethingWrongAlert();
        });
}

void UpdatePasswordController::showSomethingWrongAlert() {
    m_root.service<AnalyticsService>().track(PasswordChangeFailureEvent);
    QPointer<UpdatePasswordController> self(this);
    const auto translated = [this](const QString& key) {
        return LoginViews::translated(m_root, key);
    };
    kit::Alert::showAlert(translated(UnsuccessfulTitleKey), translated(UnsuccessfulMessageKey),
                          translated(UnsuccessfulCancelKey), {}, [self](int) {
                              // Closing the failure alert leaves the screen too, without restoring
                              // the button; another attempt starts by opening the screen again.
                              if (self)
                                  self->launchApplication();
                          });
}

void UpdatePasswordController::launchApplication() {
    // Goes back one screen, to whatever lies below, after either outcome; without a navigation
    // controller it does nothing.
    if (auto* navigation = navigationController())
        navigation->popViewController(true);
}
