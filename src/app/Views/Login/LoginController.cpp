/*
 * Signs a member in by e-mail and password, then replaces the navigation stack with the first
 * screen of a program. login checks the fields, startSignIn locks the form and runs the sign-in
 * beside a program sync, and the outcome goes to openProgramAfterSignIn or signInFailed.
 * skipAction reaches a program without signing in, through the same navigateToProgram. A path that
 * locks the form has to lead to a new screen or to an alert whose closing calls showLoginItems, or
 * the form would stay locked.
 */
#include "Views/Login/LoginController.h"

#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "Launch/TemplateService.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountService.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Brand/Brand.h"
#include "Services/Brand/BrandService.h"
#include "Services/Brand/VLTranslationService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramService.h"
#include "Views/Login/RequestingPasswordResetController.h"

#include "kit/core/Log.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Alert.h"
#include "kit/ui/BackgroundColor.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/Label.h"
#include "kit/ui/MailComposer.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Storyboard.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <QVBoxLayout>

#include <exception>

namespace {

using Programs = QList<std::shared_ptr<Program>>;

constexpr int FormMargin = 20;
constexpr int ButtonHeight = 44;

std::shared_ptr<Program> firstOf(const Programs& programs) {
    return programs.isEmpty() ? nullptr : programs.first();
}

// The view under the overlay may be gone by now, and the overlay with it, so null is a normal
// case.
void dismiss(const QPointer<kit::ProgressHUD>& hud) {
    if (hud)
        hud->dismiss();
}

} // namespace

// The Skip item is made without a parent, before it is known whether the bar will show it.
// viewDidLoad hands it to the navigation item only when the feature is on; otherwise the
// destructor has to delete it.
LoginController::LoginController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root),
      m_skipButton(new kit::BarButtonItem(QStringLiteral("Skip"))) {
    m_skipButton->setObjectName(QStringLiteral("skipButton"));
    connect(m_skipButton, &kit::BarButtonItem::clicked, this, &LoginController::skipAction);
}

LoginController::~LoginController() {
    // The Skip item belongs to the navigation item once it is in the bar.
    if (m_skipButton && !navigationItem()->rightBarButtonItems().contains(m_skipButton.data()))
        delete m_skipButton.data();
}

QString LoginController::translated(const QString& key) const {
    return m_root.service<VLTranslationService>().localizedStringForKey(key, QString());
}

void LoginController::track(const QString& event) const {
    m_root.service<AnalyticsService>().track(event);
}

// The form sits in a scroll view so that the keyboard handlers can add room below it. The sign-in
// button and the progress indicator both get a place here; hideLoginItems and showLoginItems
// switch between them.
void LoginController::loadView() {
    auto* view = new QWidget;
    kit::setBackgroundColor(view, Qt::white);
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scrollView = new kit::ScrollView(view);
    outer->addWidget(m_scrollView);

    auto* form = m_scrollView->contentLayout();
    form->setContentsMargins(FormMargin, FormMargin, FormMargin, FormMargin);
    form->setSpacing(8);
    QWidget* content = m_scrollView->contentView();

    m_emailLabel = new kit::Label(QStringLiteral("E-mail"), content);
    m_emailField = new kit::TextField(content);
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_emailField->setPlaceholder(QStringLiteral("you@example.com"));
    m_emailField->editor()->setInputMethodHints(Qt::ImhEmailCharactersOnly |
                                                Qt::ImhNoAutoUppercase);
    m_passwordLabel = new kit::Label(QStringLiteral("Password"), content);
    m_passwordField = new kit::TextField(content);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setSecureTextEntry(true);
    m_passwordField->setPlaceholder(QStringLiteral("Password"));
    for (auto* field : {m_emailField, m_passwordField}) {
        field->setMinimumHeight(ButtonHeight);
        field->setDelegate(this);
    }

    m_signIn = new kit::Button(QStringLiteral("Sign In"), content);
    m_signIn->setObjectName(QStringLiteral("signIn"));
    m_signIn->setMinimumHeight(ButtonHeight);
    m_progress = new kit::ActivityIndicatorView(kit::ActivityIndicatorView::Style::Gray, content);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setFixedSize(ButtonHeight, ButtonHeight);
    m_forgotPassword = new kit::Button(QStringLiteral("Forgot your password?"), content);
    m_forgotPassword->setObjectName(QStringLiteral("forgotPassword"));
    m_needHelp = new kit::Button(QStringLiteral("Need help signing in?"), content);
    m_needHelp->setObjectName(QStringLiteral("needHelp"));

    form->addWidget(m_emailLabel);
    form->addWidget(m_emailField);
    form->addSpacing(8);
    form->addWidget(m_passwordLabel);
    form->addWidget(m_passwordField);
    form->addSpacing(16);
    form->addWidget(m_signIn);
    form->addWidget(m_progress, 0, Qt::AlignHCenter);
    form->addSpacing(8);
    form->addWidget(m_forgotPassword);
    form->addWidget(m_needHelp);

    connect(m_signIn, &kit::Button::clicked, this, &LoginController::login);
    connect(m_forgotPassword, &kit::Button::clicked, this, &LoginController::forgotPasswordAction);
    connect(m_needHelp, &kit::Button::clicked, this, &LoginController::needHelpAction);
    setView(view);
}

void LoginController::viewDidLoad() {
    // Puts the controls into their idle state. The mail check further down has to come later,
    // since this call shows the help button.
    showLoginItems();

    const auto config = m_root.service<ConfigService>().config();
    if (config && config->boolFeatureForKey(SkipLoginFeature))
        navigationItem()->setRightBarButtonItem(m_skipButton, true);

    // Offers the stored account name again, so that a returning member need type only the
    // password; without one the field is empty.
    const auto account = m_root.service<AccountService>().account();
    m_emailField->setText(account ? account->account().value_or(QString()) : QString());

    if (!kit::MailComposer::canSendMail()) {
        // showLoginItems reads this flag, so the help button hidden here does not come back after
        // a failed sign-in.
        m_mailUnavailable = true;
        m_needHelp->hide();
        m_needHelp->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    auto& center = kit::NotificationCenter::defaultCenter();
    m_keyboardDidShow = center.addObserver(
        kit::Keyboard::DidShowNotification, nullptr,
        [this](const kit::Notification& notification) { keyboardDidShow(notification); });
    m_keyboardWillHide = center.addObserver(
        kit::Keyboard::WillHideNotification, nullptr,
        [this](const kit::Notification& notification) { keyboardWillBeHidden(notification); });
}

// Styles are applied on each appearance rather than once at load. Without a navigation controller
// the bar steps are skipped and the controls are themed all the same.
void LoginController::viewWillAppear(bool animated) {
    auto* navigation = navigationController();
    if (navigation)
        navigation->setNavigationBarHidden(false, animated);
    kit::ViewController::viewWillAppear(animated);
    auto& brand = m_root.service<BrandService>();
    if (navigation)
        brand.themeNavigation(navigation, animated);
    if (m_skipButton)
        brand.themeBarButtonItem(m_skipButton, {}, QStringLiteral("text"));
    brand.themeButton(m_signIn, {}, QStringLiteral("primary"));
    brand.themeButton(m_forgotPassword, {}, QStringLiteral("generic"));
    brand.themeButton(m_needHelp, {}, QStringLiteral("generic"));
    brand.themeLabel(m_emailLabel, {}, QStringLiteral("field_label"));
    brand.themeLabel(m_passwordLabel, {}, QStringLiteral("field_label"));
    brand.themeTextField(m_emailField);
    brand.themeTextField(m_passwordField);
}

void LoginController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    // The password stays only while the screen is shown.
    m_passwordField->setText(QString());
}

int LoginController::keyboardSpacerHeight() const {
    return m_scrollView ? m_scrollView->keyboardSpacerHeight() : 0;
}

// Counts raw text, so a field that holds only spaces is populated.
bool LoginController::fieldsPopulated() const {
    return !m_emailField->text().isEmpty() && !m_passwordField->text().isEmpty();
}

// Locks the form while a sign-in runs: with the button hidden, the fields inactive and Skip
// disabled, the member cannot start a second one. showLoginItems is the counterpart; a control
// added to one belongs in the other.
void LoginController::hideLoginItems() {
    m_progress->startAnimating();
    m_signIn->hide();
    m_needHelp->hide();
    m_forgotPassword->hide();
    m_emailField->setUserInteractionEnabled(false);
    m_passwordField->setUserInteractionEnabled(false);
    if (m_skipButton)
        m_skipButton->setEnabled(false);
}

void LoginController::showLoginItems() {
    m_progress->stopAnimating();
    m_signIn->show();
    // Without a mail program the help button stays hidden.
    m_needHelp->setVisible(!m_mailUnavailable);
    m_forgotPassword->show();
    m_emailField->setUserInteractionEnabled(true);
    m_passwordField->setUserInteractionEnabled(true);
    if (m_skipButton)
        m_skipButton->setEnabled(true);
}

// Builds three text keys from one stem: login.x asks for login.x.alert.title,
// login.x.alert.message and login.x.alert.close_button. The callback may be empty, hence the test
// before the call; the button index is ignored because the alert has only its close button.
void LoginController::showStemAlert(const QString& stem, std::function<void()> closed) {
    kit::Alert::showAlert(translated(stem + QStringLiteral(".alert.title")),
                          translated(stem + QStringLiteral(".alert.message")),
                          translated(stem + QStringLiteral(".alert.close_button")), {},
                          [closed = std::move(closed)](int) {
                              if (closed)
                                  closed();
                          });
}

// The try block catches only what is thrown while the sign-in is being started; a refused sign-in
// or a failed sync arrives later, through the promise handlers in startSignIn.
void LoginController::login() {
    QPointer<LoginController> self(this);
    const auto restore = [self] {
        if (self)
            self->showLoginItems();
    };
    try {
        const bool noEmail = m_emailField->text().isEmpty();
        const bool noPassword = m_passwordField->text().isEmpty();
        // Both fields empty has to be tested first, because either single test would match too and
        // show the narrower alert.
        if (noEmail && noPassword) {
            showStemAlert(MissingAllStem, restore);
            return;
        }
        if (noEmail) {
            showStemAlert(MissingEmailStem, restore);
            return;
        }
        if (noPassword) {
            showStemAlert(MissingPasswordStem, restore);
            return;
        }
        startSignIn();
    } catch (const std::exception& exception) {
        // The message names what failed; it carries no field contents.
        kit::Log::error(
            QStringLiteral("Sign-in could not start: %1").arg(QString::fromUtf8(exception.what())));
        kit::Alert::showAlert(translated(ErrorStem + QStringLiteral(".alert.title")),
                              translated(ErrorStem + QStringLiteral(".alert.message")),
                              translated(ErrorStem + QStringLiteral(".alert.close_button")),
                              {translated(ErrorTryAgainKey)}, [self](int index) {
                                  if (!self)
                                      return;
                                  // Index 0 gives the form back. Another index means the try-again
                                  // button, which runs login from the field checks on, with the
                                  // text still in the fields.
                                  if (index == 0)
                                      self->showLoginItems();
                                  else
                                      self->login();
                              });
    }
}

// Signed in with a stored program, the member goes straight to it; without one, the screen waits
// for the sync. An empty or failed sync is reported as LoginFailedProgramsEvent, a refused sign-in
// as LoginFailedEvent.
void LoginController::startSignIn() {
    hideLoginItems();
    // The program sync and the sign-in run side by side.
    const auto sync = m_root.service<ProgramService>().syncPrograms();
    const auto signIn = m_root.service<AccountService>().authenticate(m_emailField->text(),
                                                                      m_passwordField->text());

    QPointer<LoginController> self(this);
    signIn
        .then([self, sync](const std::shared_ptr<Account>&) {
            if (!self)
                return;
            if (auto program = self->m_root.service<ProgramService>().firstProgram()) {
                // Stored programs: open the first at once; the sync goes on by itself.
                self->openProgramAfterSignIn(program);
                return;
            }
            // This chain is not returned to the outer one, so its failures need their own
            // catchError; the outer one would not see them.
            sync.then([self](const Programs& programs) {
                    if (!self)
                        return;
                    if (auto program = firstOf(programs))
                        self->openProgramAfterSignIn(program);
                    else
                        self->signInFailed(LoginFailedProgramsEvent);
                })
                .catchError([self](const kit::Rejection&) {
                    if (self)
                        self->signInFailed(LoginFailedProgramsEvent);
                });
        })
        .catchError([self](const kit::Rejection&) {
            if (self)
                self->signInFailed(LoginFailedEvent);
        });
}

// Success is recorded before the program opens, so one sign-in can be tracked as a success and
// then as LoginFailedProgramsEvent when no screen can be opened.
void LoginController::openProgramAfterSignIn(const std::shared_ptr<Program>& program) {
    track(LoginSuccessEvent);
    try {
        navigateToProgram(program);
    } catch (const kit::StoryboardError& error) {
        kit::Log::error(
            QStringLiteral("Sign-in: no content to open: %1").arg(QString::fromUtf8(error.what())));
        signInFailed(LoginFailedProgramsEvent);
    }
}

// The controls stay hidden behind the alert and return only when it is closed. The weak pointer
// covers a screen destroyed in the meantime.
void LoginController::signInFailed(const QString& event) {
    track(event);
    QPointer<LoginController> self(this);
    showStemAlert(UnsuccessfulStem, [self] {
        if (self)
            self->showLoginItems();
    });
}

// Throws StoryboardError instead of returning quietly, so that each caller can show its own alert.
// The checks and the creation of the screen come before the stack is touched, so a failure there
// leaves the sign-in screen in place.
void LoginController::navigateToProgram(const std::shared_ptr<Program>& program) {
    kit::NavigationController* navigation = navigationController();
    if (!navigation)
        throw kit::StoryboardError("the sign-in screen has no navigation controller");
    const auto name = TemplateService::storyboardForTemplateIdentifier(
        program ? std::optional<QString>(program->masterTemplate()) : std::nullopt);
    if (!name)
        throw kit::StoryboardError("the program's template has no storyboard");
    kit::ViewController* screen =
        kit::Storyboard::storyboardWithName(*name).instantiateInitialViewController();
    // Replacing the stack drops the sign-in screen from it, so callers must not use this object
    // after a successful return.
    navigation->setViewControllers({screen}, true);
}

// Opens the first program without signing in. A stored program opens at once; with none, the
// screen waits for the sync behind a progress overlay. An empty list, a failed sync and a missing
// storyboard all end in the same alert.
void LoginController::skipAction() {
    track(SkipLoginEvent);
    QPointer<LoginController> self(this);
    const auto failed = [self] {
        if (self)
            self->showStemAlert(ProgramRetrieveStem, {});
    };
    const auto open = [self, failed](const std::shared_ptr<Program>& program) {
        if (!self)
            return;
        try {
            self->navigateToProgram(program);
        } catch (const kit::StoryboardError&) {
            failed();
        }
    };

    auto& programService = m_root.service<ProgramService>();
    // Started even when a stored program is about to open, so that path requests a sync too.
    const auto sync = programService.syncPrograms();
    if (auto program = programService.firstProgram()) {
        open(program);
        return;
    }
    // Held weakly, because it lies over this screen's view, and opening a program can take that
    // view away before the overlay is dismissed.
    QPointer<kit::ProgressHUD> hud =
        kit::ProgressHUD::showOver(view(), kit::ProgressHUD::Style::Light, PleaseWaitText);
    sync.then([open, failed](const Programs& programs) {
            if (auto program = firstOf(programs))
                open(program);
            else
                failed();
        })
        .catchError([failed](const kit::Rejection&) { failed(); })
        .finally([hud] { dismiss(hud); });
}

void LoginController::forgotPasswordAction() {
    track(ForgotPasswordEvent);
    const QString email = m_emailField->text();
    if (email.isEmpty()) {
        // One stem for all three texts.
        showStemAlert(ResetMissingEmailStem, {});
        return;
    }
    auto* navigation = navigationController();
    if (!navigation)
        return;
    try {
        kit::ViewController* screen =
            kit::Storyboard::storyboardWithName(AppStoryboards::Login)
                .instantiateViewControllerWithIdentifier(RequestingPasswordResetIdentifier);
        // The address has to be handed over before the push. If the storyboard yields another
        // class, that screen is pushed without it.
        if (auto* requesting = qobject_cast<RequestingPasswordResetController*>(screen))
            requesting->setEmail(email);
        navigation->pushViewController(screen, true);
    } catch (const kit::StoryboardError& error) {
        kit::Log::error(QStringLiteral("Forgot password: %1").arg(QString::fromUtf8(error.what())));
    }
}

void LoginController::needHelpAction() {
    track(NeedHelpEvent);
    // Asked again at the tap, as the answer from viewDidLoad may be out of date by then.
    if (!kit::MailComposer::canSendMail()) {
        track(NeedHelpNoEmailEvent);
        kit::Alert::showAlert(NoMailTitle, NoMailMessage, NoMailButton);
        return;
    }
    const auto brand = m_root.service<BrandService>().brand();
    const QString supportEmail = brand ? brand->supportEmail.valueOr(QString()) : QString();
    if (supportEmail.isEmpty())
        return;
    if (!kit::MailComposer::compose(supportEmail, HelpSubject, HelpBody))
        kit::Log::error(QStringLiteral("Need help: the mail program did not open"));
}

// Return submits once both fields have text. Until then it moves the focus to the other field:
// with an e-mail typed and no password, Return in the e-mail field goes to the password.
bool LoginController::textFieldShouldReturn(kit::TextField* textField) {
    if (fieldsPopulated()) {
        textField->resignFirstResponder();
        login();
        return true;
    }
    if (textField == m_emailField)
        m_passwordField->becomeFirstResponder();
    else
        m_emailField->becomeFirstResponder();
    return false;
}

// Adds room under the form as high as the keyboard, so that the lower controls can be scrolled
// clear of it. mapFrom moves only the corner of the frame, so the height is unchanged: a frame 216
// high gives a spacer of 216.
void LoginController::keyboardDidShow(const kit::Notification& notification) {
    if (!isViewLoaded())
        return;
    const QRect frame = notification.userInfo.value(kit::Keyboard::FrameBeginUserInfoKey).toRect();
    // From the window's coordinates into the screen's view.
    QWidget* window = view()->window();
    const QRect converted(view()->mapFrom(window, frame.topLeft()), frame.size());
    m_scrollView->setKeyboardSpacerHeight(converted.height());
    m_scrollView->layoutIfNeeded();
}

void LoginController::keyboardWillBeHidden(const kit::Notification&) {
    if (!isViewLoaded())
        return;
    // Zero removes the room that keyboardDidShow added.
    m_scrollView->setKeyboardSpacerHeight(0);
    m_scrollView->layoutIfNeeded();
}
