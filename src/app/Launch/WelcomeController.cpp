/*
 * Shows the welcome image while the launch decision is fetched, then acts on it. handleLaunch
 * either reveals Sign In or replaces this screen with the storyboard of the first program's
 * template, after waiting for a program sync if need be. Skip takes the same route without an
 * account. All routes to content end in launchToStoryboard, which throws when it cannot deliver,
 * so callers have to handle that. The two buttons are placed by hand: the priorities of two
 * constraints are the shared state that layoutControls turns into positions.
 */
#include "Launch/WelcomeController.h"

#include "App/AppDelegateHelper.h"
#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "App/SharedData.h"
#include "Launch/Launch.h"
#include "Launch/LaunchBackground.h"
#include "Launch/LaunchDirector.h"
#include "Launch/TemplateService.h"
#include "Services/Account/AccountService.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Brand/VLTranslationService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Customer/CustomerFetchResult.h"
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramService.h"

#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Storyboard.h"

#include <QEvent>
#include <QPointer>

namespace {

constexpr int ButtonHeight = 44;
constexpr int SideMargin = 20;

/// Dismisses a progress display that may be gone already.
void dismiss(const QPointer<kit::ProgressHUD>& hud) {
    if (hud)
        hud->dismiss();
}

using Programs = QList<std::shared_ptr<Program>>;

// An empty list becomes null, so callers have one test for "no program".
std::shared_ptr<Program> firstOf(const Programs& programs) {
    return programs.isEmpty() ? nullptr : programs.first();
}

} // namespace

WelcomeController::WelcomeController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

QString WelcomeController::translated(const QString& key) const {
    return m_root.service<VLTranslationService>().localizedStringForKey(key);
}

void WelcomeController::loadView() {
    auto* view = new QWidget;
    LaunchBackground::addBackgroundViews(view, &m_backgroundPortrait, &m_backgroundLandscape);
    m_signIn = new kit::Button(QStringLiteral("Sign In"), view);
    m_signIn->setObjectName(QStringLiteral("signIn"));
    m_skipButton = new kit::Button(QStringLiteral("Skip"), view);
    m_skipButton->setObjectName(QStringLiteral("skipButton"));
    // Keeps both buttons above the background images that share the same parent view.
    m_signIn->raise();
    m_skipButton->raise();
    // Sign In waits for the launch decision.
    m_signIn->setEnabled(false);
    // Stays hidden until showWelcomeUI, so a launch that goes straight to content never offers it.
    m_signIn->hide();
    connect(m_signIn, &kit::Button::clicked, this, &WelcomeController::signInAction);
    connect(m_skipButton, &kit::Button::clicked, this, &WelcomeController::skipAction);
    // The buttons are in no layout, so each resize of the view has to lead to layoutControls;
    // eventFilter does that.
    view->installEventFilter(this);
    setView(view);
}

void WelcomeController::viewDidLoad() {
    const auto geometry = LaunchBackground::launchGeometry();
    setBackgroundOpacity(geometry.orientation);

    // The pointer taken below points into this variant, so the variant must live as long as the
    // result is used.
    const QVariant picked = m_root.service<SharedData>().value(SharedData::CustomerFetchResultKey);
    // constData gives an untyped pointer, so the type is compared before the cast. An unset value
    // or one of another type counts as no picked customer.
    const auto* result = picked.metaType() == QMetaType::fromType<CustomerFetchResult>()
                             ? static_cast<const CustomerFetchResult*>(picked.constData())
                             : nullptr;
    // A picked customer's own welcome image goes into the portrait view; otherwise the stock
    // launch images are used. Skip stays hidden in both cases until the decision allows it.
    if (result && !result->welcomeImage.isNull()) {
        hideSkipAction();
        m_backgroundPortrait->setImage(result->welcomeImage);
    } else {
        LaunchBackground::showLaunchImages(m_backgroundPortrait, m_backgroundLandscape);
        hideSkipAction();
    }

    // The handlers belong to this screen: they are dropped when it is gone.
    LaunchDirector()
        .launch()
        .then(this, [this](const Launch& launch) { handleLaunch(launch); })
        .catchError(this, [this](const kit::Rejection&) { showWelcomeUI(); });
}

void WelcomeController::handleLaunch(const Launch& launch) {
    auto& accountService = m_root.service<AccountService>();
    // Both refresh stored state; their outcome is not needed here.
    accountService.fetchLatestAccount();
    accountService.subscription();

    // With a login required the screen stays and reveals its buttons; otherwise it is about to be
    // replaced, now or once the programs arrive.
    if (launch.requiresLogin) {
        kit::Animation::Options options;
        options.duration = 0.1;
        options.springDamping = 1.0;
        options.springVelocity = 1.0;
        options.curve = kit::Animation::Curve::EaseOut;
        kit::Animation::animate(options, [this] { showWelcomeUI(); });
    } else {
        // The launch does not wait for this. A failed authentication is only announced by a
        // notification, and the handler uses nothing of this screen, which may be gone by then.
        accountService.authenticateExistingAccount().catchError([](const kit::Rejection&) {
            kit::NotificationCenter::defaultCenter().post(AccountInvalidNotification);
        });
        if (launch.requiresPrograms)
            waitForProgramsForLaunch(launch);
        else
            launchToStoryboard(launch.storyboardName);
    }

    // Comes after the branches above because launchToStoryboard replaces the whole stack and would
    // drop a screen pushed earlier.
    if (launch.updatePassword)
        AppDelegateHelper::pushUpdatePasswordScreen();
}

void WelcomeController::waitForProgramsForLaunch(const Launch& launch) {
    // A stored program is used at once, even if a sync is still running, so the progress display
    // appears only when there is nothing to open.
    if (auto program = m_root.service<ProgramService>().firstProgram()) {
        navigateToProgram(program);
        return;
    }
    // Without a sync to wait for, no program can arrive any more, so the alert comes at once.
    if (!launch.programsPromise) {
        showProgramRetrieveUnsuccessfulAlert();
        return;
    }
    // Held weakly, since the display may be destroyed before the sync settles; dismiss then does
    // nothing.
    QPointer<kit::ProgressHUD> hud = kit::ProgressHUD::showOver(
        view(), kit::ProgressHUD::Style::Light, translated(InProgressMessageKey));
    launch.programsPromise
        ->then(this,
               [this](const Programs& programs) {
                   // A sync that succeeds with an empty list is treated like a failed one.
                   if (auto program = firstOf(programs))
                       navigateToProgram(program);
                   else
                       showProgramRetrieveUnsuccessfulAlert();
               })
        .catchError(this, [this](const kit::Rejection&) { showProgramRetrieveUnsuccessfulAlert(); })
        .finally([hud] { dismiss(hud); });
}

void WelcomeController::navigateToProgram(const std::shared_ptr<Program>& program) {
    // For example, the template "ESSENTIALS" gives the storyboard "Essentials". A null program or
    // an unknown template gives no name, which launchToStoryboard treats as a failure.
    launchToStoryboard(TemplateService::storyboardForTemplateIdentifier(
        program ? std::optional<QString>(program->masterTemplate()) : std::nullopt));
}

void WelcomeController::launchToStoryboard(const std::optional<QString>& storyboardName) {
    kit::NavigationController* navigation = navigationController();
    // Throws instead of returning, so that callers handle this like a storyboard that cannot be
    // opened.
    if (!navigation)
        throw kit::StoryboardError("the welcome screen has no navigation controller");
    // The screen is made before the stack is touched: if this throws, the welcome screen remains
    // in place.
    kit::ViewController* screen =
        kit::Storyboard::storyboardWithName(storyboardName.value_or(QString()))
            .instantiateInitialViewController();
    navigation->setViewControllers({screen}, true);
}

void WelcomeController::signInAction() {
    kit::NavigationController* navigation = navigationController();
    if (!navigation)
        return;
    // This runs straight from a button click, and an exception must not escape from a slot into
    // Qt's event handling. The error is only logged, and the user can tap again.
    try {
        navigation->pushViewController(kit::Storyboard::storyboardWithName(AppStoryboards::Login)
                                           .instantiateInitialViewController(),
                                       true);
    } catch (const kit::StoryboardError& error) {
        kit::Log::error(QStringLiteral("Sign in: %1").arg(QString::fromUtf8(error.what())));
    }
}

void WelcomeController::skipAction() {
    // The sync below can outlast this screen, so its handlers hold a weak pointer and test it
    // before they touch the screen.
    QPointer<WelcomeController> self(this);
    // The handlers may run late: they ask for the service when they run.
    const auto failed = [self] {
        // Tracked whether or not the screen still exists; only the alert depends on it.
        AnalyticsService::shared().track(SkipLoginFailedEvent);
        if (self)
            self->showProgramRetrieveUnsuccessfulAlert();
    };

    auto& programService = m_root.service<ProgramService>();
    if (auto program = programService.firstProgram()) {
        // Called directly from the click, so the exception is caught here and reported like a
        // failed sync.
        try {
            navigateToProgram(program);
        } catch (const kit::StoryboardError&) {
            failed();
        }
        return;
    }

    QPointer<kit::ProgressHUD> hud = kit::ProgressHUD::showOver(
        view(), kit::ProgressHUD::Style::ExtraLight, translated(InProgressMessageKey));
    // No receiver is given to these handlers, unlike in waitForProgramsForLaunch, so the analytics
    // events do not depend on this screen being alive.
    programService.syncPrograms()
        .then([self, failed](const Programs& programs) {
            auto program = firstOf(programs);
            if (!program) {
                failed();
                return;
            }
            // Recorded as soon as a program is found, before the screen change is tried.
            AnalyticsService::shared().track(SkipLoginEvent);
            if (self)
                self->navigateToProgram(program);
        })
        .catchError([failed](const kit::Rejection&) { failed(); })
        .finally([hud] { dismiss(hud); });
}

void WelcomeController::showProgramRetrieveUnsuccessfulAlert() {
    kit::Alert::showAlert(translated(RetrieveAlertTitleKey), translated(RetrieveAlertMessageKey),
                          translated(RetrieveAlertCloseKey));
}

// Reached both when the decision requires a login and when the launch chain is rejected, so Sign
// In is on offer after a failure too.
void WelcomeController::showWelcomeUI() {
    m_signIn->setEnabled(true);
    m_signIn->show();
    const auto config = m_root.service<ConfigService>().config();
    // Without a config Skip stays hidden.
    if (config && config->boolFeatureForKey(SkipLoginFeature))
        showSkipAction();
    else
        hideSkipAction();
}

void WelcomeController::showSkipAction() {
    // Raises the spacing rule to 750 and lowers the bottom rule to 250. Both must change before
    // layoutControls, which compares them to place Sign In.
    m_signInSkipSpaceConstraint.priority = HighPriority;
    m_signInBottomConstraint.priority = LowPriority;
    m_skipButton->show();
    layoutControls();
}

void WelcomeController::hideSkipAction() {
    // The reverse of showSkipAction: the bottom rule wins, and Sign In takes the place that Skip
    // leaves.
    m_signInSkipSpaceConstraint.priority = LowPriority;
    m_signInBottomConstraint.priority = HighPriority;
    m_skipButton->hide();
    layoutControls();
}

void WelcomeController::setBackgroundOpacity(int orientation) {
    LaunchBackground::setBackgroundOpacity(m_backgroundPortrait, m_backgroundLandscape,
                                           orientation);
}

void WelcomeController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
    setBackgroundOpacity(kit::Screen::main().statusBarOrientation());
    auto& brand = m_root.service<BrandService>();
    brand.themeButton(m_signIn, {}, QStringLiteral("primary"));
    brand.themeButton(m_skipButton, QStringLiteral("welcome_skip"), QStringLiteral("secondary"));
}

void WelcomeController::viewWillDisappear(bool animated) {
    // Screens that follow this one get the bar back, which viewWillAppear had hidden.
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(false, animated);
}

void WelcomeController::willRotateToInterfaceOrientation(int orientation, double duration) {
    // Fades the backgrounds over the rotation's own duration, using the orientation being turned
    // to rather than the current one.
    kit::Animation::animate(duration, [this, orientation] { setBackgroundOpacity(orientation); });
}

bool WelcomeController::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed before setView, so events can arrive while the view is not yet set;
    // those are left alone.
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Resize)
        layoutControls();
    // The resize is only observed, so it is passed on and the view still handles it.
    return kit::ViewController::eventFilter(watched, event);
}

void WelcomeController::layoutControls() {
    if (!isViewLoaded())
        return;
    const QRect bounds = view()->rect();
    const int width = bounds.width() - 2 * SideMargin;
    // In a view of 360 by 640 both buttons are 320 wide and Skip's top is 640 - 20 - 44 = 576.
    // With Skip shown, Sign In's top is 576 - 10 - 44 = 522; with Skip hidden it is 576, the place
    // of Skip.
    const int skipTop = bounds.height() - m_signInBottomConstraint.constant - ButtonHeight;
    m_skipButton->setGeometry(SideMargin, skipTop, width, ButtonHeight);
    // Equal priorities would count as the bottom rule winning.
    const bool aboveSkip = m_signInSkipSpaceConstraint.priority > m_signInBottomConstraint.priority;
    const int signInTop = aboveSkip
                              ? skipTop - m_signInSkipSpaceConstraint.constant - ButtonHeight
                              : bounds.height() - m_signInBottomConstraint.constant - ButtonHeight;
    m_signIn->setGeometry(SideMargin, signInTop, width, ButtonHeight);
}
