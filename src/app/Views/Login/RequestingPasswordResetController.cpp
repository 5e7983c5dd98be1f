/*
 * Sends a password reset request as soon as the view has loaded and moves on according to the
 * outcome. Success pushes the confirmation screen onto the same navigation stack. A rejection
 * opens an alert whose buttons either send the request again or return to the root screen. The
 * address must be set before the view loads, because loading triggers the first request. The
 * callbacks hold a guarded pointer, so an answer that comes after the screen is gone is ignored.
 */
#include "Views/Login/RequestingPasswordResetController.h"

#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "Services/Account/AccountService.h"
#include "Services/Brand/BrandService.h"
#include "Views/Login/LoginViews.h"

#include "kit/core/Log.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Storyboard.h"

#include <QPointer>
#include <QVBoxLayout>

RequestingPasswordResetController::RequestingPasswordResetController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

void RequestingPasswordResetController::loadView() {
    QVBoxLayout* column = nullptr;
    QWidget* view = LoginViews::makeFormView(&column);
    m_titleLabel = new kit::Label(QStringLiteral("Requesting a password reset"), view);
    m_titleLabel->setNumberOfLines(0);
    m_body = new kit::Label(
        QStringLiteral("We are asking for a link to set a new password. It will be sent to "
                       "your e-mail address."),
        view);
    m_body->setNumberOfLines(0);
    m_indicator = new kit::ActivityIndicatorView(kit::ActivityIndicatorView::Style::Gray, view);
    m_indicator->setObjectName(QStringLiteral("indicator"));
    m_indicator->setFixedSize(LoginViews::ButtonHeight, LoginViews::ButtonHeight);
    column->addWidget(m_titleLabel);
    column->addWidget(m_body);
    column->addWidget(m_indicator, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setView(view);
}

void RequestingPasswordResetController::viewDidLoad() {
    // There is no back button while the request runs; after a rejection, the alert's close button
    // is the way out.
    navigationItem()->setHidesBackButton(true);
    auto& brand = m_root.service<BrandService>();
    brand.themeLabel(m_titleLabel, {}, QStringLiteral("title"));
    brand.themeLabel(m_body);
    // This comes last because it uses the spinner made in loadView and reads the address at once.
    // An address set later would only be used by a retry.
    requestPasswordReset();
}

void RequestingPasswordResetController::requestPasswordReset() {
    m_indicator->startAnimating();
    // QPointer turns null when the screen is destroyed, so each callback checks it before touching
    // a member.
    QPointer<RequestingPasswordResetController> self(this);
    m_root.service<AccountService>()
        .requestPasswordResetForEmail(m_email)
        .then([self] {
            if (!self)
                return;
            // A screen that no longer sits in a navigation controller has nowhere to push the
            // confirmation, so the success is dropped silently.
            auto* navigation = self->navigationController();
            if (!navigation)
                return;
            // A storyboard error is caught and logged here, so it does not open the failure alert:
            // the mail request itself has succeeded by then.
            try {
                navigation->pushViewController(
                    kit::Storyboard::storyboardWithName(AppStoryboards::Login)
                        .instantiateViewControllerWithIdentifier(RequestedPasswordResetIdentifier),
                    true);
            } catch (const kit::StoryboardError& error) {
                kit::Log::error(
                    QStringLiteral("Password reset: %1").arg(QString::fromUtf8(error.what())));
            }
        })
        .catchError([self](const kit::Rejection&) {
            if (self)
                self->requestFailed();
        })
        .finally([self] {
            if (self)
                self->m_indicator->stopAnimating();
        });
}

void RequestingPasswordResetController::requestFailed() {
    QPointer<RequestingPasswordResetController> self(this);
    const auto translated = [this](const QString& key) {
        return LoginViews::translated(m_root, key);
    };
    kit::Alert::showAlert(translated(FailureTitleKey), translated(FailureMessageKey),
                          translated(FailureCloseKey), {translated(FailureTryAgainKey)},
                          [self](int index) {
                              if (!self)
                                  return;
                              // The try-again button is the only extra one and reports index 1;
                              // any other index takes the close path to the root screen.
                              if (index == 1) {
                                  self->m_indicator->stopAnimating();
                                  self->requestPasswordReset();
                              } else if (auto* navigation = self->navigationController()) {
                                  navigation->popToRootViewController(true);
                              }
                          });
}
