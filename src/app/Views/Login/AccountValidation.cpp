/*
 * Ties one observer of the account notice to the lifetime of a screen. Registering creates a named
 * child object that holds the observation; that child is both the record that the screen is
 * registered and the thing whose deletion ends the registration. When the notice comes,
 * handleAccountInvalid shows the alert, and the rest happens in the callback that runs when it
 * closes.
 */
#include "Views/Login/AccountValidation.h"

#include "App/AppStoryboards.h"
#include "Services/Account/AccountService.h"
#include "Services/Brand/VLTranslationService.h"

#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/ui/Alert.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/ViewController.h"

#include <QPointer>

namespace AccountValidation {
namespace {

// Registration carries no Q_OBJECT macro, so findChild tells it from other children by this name
// alone; no other child of a controller may use it.
const char* const SlotName = "vl_accountValidationRegistration";

/// The slot of one registration: a child of the controller, so that the observer goes with
/// the controller.
class Registration : public QObject {
public:
    explicit Registration(QObject* parent) : QObject(parent) {
        setObjectName(QString::fromLatin1(SlotName));
    }
    kit::Observation observation;
};

// Looks at direct children only, so that a registration held by a nested child controller does not
// count as this one's.
Registration* registrationOf(const kit::ViewController* controller) {
    return controller ? controller->findChild<Registration*>(QString::fromLatin1(SlotName),
                                                             Qt::FindDirectChildrenOnly)
                      : nullptr;
}

void handleAccountInvalid(const QPointer<kit::ViewController>& weak) {
    if (!weak)
        return;
    auto& strings = VLTranslationService::shared();
    kit::Alert::showAlert(
        strings.localizedStringForKey(AlertTitleKey),
        strings.localizedStringForKey(AlertMessageKey),
        strings.localizedStringForKey(AlertCloseKey), {}, [weak](int) {
            // Signing out does not depend on the screen: it happens even if the screen went away
            // while the alert was open. Only the navigation below needs it.
            AccountService::shared().signout();
            kit::NavigationController* navigation = weak ? weak->navigationController() : nullptr;
            // A screen already taken off its stack changes nothing.
            if (!navigation || !navigation->viewControllers().contains(weak.data()))
                return;
            try {
                auto* launch = kit::Storyboard::storyboardWithName(AppStoryboards::Launch)
                                   .instantiateInitialViewController();
                navigation->setViewControllers({launch}, true);
            } catch (const kit::StoryboardError& error) {
                kit::Log::ui().warning(QStringLiteral("The start screen cannot be "
                                                      "opened: %1")
                                           .arg(QString::fromUtf8(error.what())));
            }
        });
}

} // namespace

void registerForAccountValidationNotices(kit::ViewController* controller) {
    if (!controller || registrationOf(controller))
        return;
    auto* registration = new Registration(controller);
    QPointer<kit::ViewController> weak(controller);
    registration->observation = kit::NotificationCenter::defaultCenter().addObserver(
        AccountInvalidNotification, nullptr,
        [weak](const kit::Notification&) { handleAccountInvalid(weak); });
}

void unregisterForAccountValidationNotices(kit::ViewController* controller) {
    // The lookup gives null when nothing is registered, and deleting null does nothing.
    delete registrationOf(controller);
}

} // namespace AccountValidation
