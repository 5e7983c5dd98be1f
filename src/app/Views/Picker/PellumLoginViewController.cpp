/*
 * Signs the user in to the picker and hands the resulting apps to the app list screen. The bar
 * button and the Return key both end in login, which wraps startLogin; that checks the fields,
 * locks them and asks CustomerService. Success replaces the navigation stack, while a missing
 * entry or a rejection shows an alert that unlocks the form once it is closed. hideLoginItems and
 * showLoginItems are the two halves of that lock and must cover the same controls.
 */
#include "Views/Picker/PellumLoginViewController.h"

#include "App/AppRoot.h"
#include "Services/Brand/BrandService.h"
#include "Services/Brand/VLTranslationService.h"
#include "Services/Customer/CustomerService.h"
#include "Views/Picker/PellumMyAppsViewController.h"

#include "kit/core/Log.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Alert.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/TextField.h"

#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>

#include <exception>

namespace {
constexpr int Spacing = 5;
constexpr int Inset = 10;
constexpr int FieldHeight = 44;
constexpr int SpinnerSide = 25;

void setUpField(kit::TextField* field) {
    // No automatic corrections, spell checking or capitals: addresses and passwords are
    // taken as typed.
    field->editor()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                         Qt::ImhSensitiveData);
}
} // namespace

PellumLoginViewController::PellumLoginViewController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

void PellumLoginViewController::loadView() {
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    view->installEventFilter(this);
    setView(view);
}

void PellumLoginViewController::viewDidLoad() {
    setTitle(TitleText);

    m_emailField = new kit::TextField;
    m_emailField->setObjectName(QStringLiteral("pellumEmail"));
    setUpField(m_emailField);
    // Setting the hints replaces the old ones, so those from setUpField are read back and combined
    // with the e-mail hint.
    m_emailField->editor()->setInputMethodHints(m_emailField->editor()->inputMethodHints() |
                                                Qt::ImhEmailCharactersOnly);
    m_emailLabel = new kit::Label(EmailText);

    m_passwordField = new kit::TextField;
    m_passwordField->setObjectName(QStringLiteral("pellumPassword"));
    setUpField(m_passwordField);
    m_passwordField->setSecureTextEntry(true);
    m_passwordLabel = new kit::Label(PasswordText);

    // Return in either field goes to one handler, which needs to know the field it came from.
    for (kit::TextField* field : {m_emailField, m_passwordField}) {
        connect(field, &kit::TextField::returnPressed, this,
                [this, field] { textFieldShouldReturn(field); });
    }

    m_signIn = new kit::BarButtonItem(LoginTitle);
    m_signIn->setObjectName(QStringLiteral("pellumLogin"));
    connect(m_signIn, &kit::BarButtonItem::clicked, this, &PellumLoginViewController::login);
    navigationItem()->setRightBarButtonItem(m_signIn, true);

    m_progress = new kit::ActivityIndicatorView(kit::ActivityIndicatorView::Style::Gray);
    m_progress->setHidesWhenStopped(true);
    m_progress->setFixedSize(SpinnerSide, SpinnerSide);

    QWidget* view = this->view();
    for (QWidget* child :
         {static_cast<QWidget*>(m_emailField), static_cast<QWidget*>(m_emailLabel),
          static_cast<QWidget*>(m_passwordField), static_cast<QWidget*>(m_passwordLabel),
          static_cast<QWidget*>(m_progress)})
        child->setParent(view);
    // Qt can leave a widget hidden after setParent, so these are shown explicitly. The spinner is
    // left out because it is to be seen only while it turns.
    m_emailField->show();
    m_emailLabel->show();
    m_passwordField->show();
    m_passwordLabel->show();
    layoutViews();
    // Puts the form in its idle state: spinner stopped, button and fields enabled.
    showLoginItems();
}

void PellumLoginViewController::viewWillAppear(bool animated) {
    auto* navigation = navigationController();
    // The picker screen hides the bar of the same navigation controller, and the sign-in button
    // sits in that bar.
    if (navigation)
        navigation->setNavigationBarHidden(false, animated);
    // loadView turned on automatic background filling, which paints with the palette's Window
    // colour.
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view()->setPalette(palette);

    auto& brand = m_root.service<BrandService>();
    if (navigation)
        brand.themeNavigation(navigation, animated);
    brand.themeBarButtonItem(m_signIn, {}, QStringLiteral("text"));
    brand.themeLabel(m_emailLabel, {}, QStringLiteral("field_label"));
    brand.themeLabel(m_passwordLabel, {}, QStringLiteral("field_label"));
    brand.themeTextField(m_emailField);
    brand.themeTextField(m_passwordField);
    // Theming can change the labels' size hints, on which the positions of everything below them
    // depend.
    layoutViews();
}

void PellumLoginViewController::login() {
    // Catches what startLogin throws before its request is under way; a rejected request goes to
    // catchError instead. An exception may leave the form locked, so both answers to the alert
    // deal with that: closing it (index 0) unlocks the form, and trying again runs login with the
    // text still in the fields.
    try {
        m_progress->startAnimating();
        startLogin();
    } catch (const std::exception& error) {
        kit::Log::error(QStringLiteral("Picker sign-in: %1").arg(QString::fromUtf8(error.what())));
        QPointer<PellumLoginViewController> self(this);
        kit::Alert::showAlert(translated(ErrorKey + QStringLiteral(".alert.title")),
                              translated(ErrorKey + QStringLiteral(".alert.message")),
                              translated(ErrorKey + QStringLiteral(".alert.close_button")),
                              {translated(ErrorKey + QStringLiteral(".alert.try_again_button"))},
                              [self](int index) {
                                  if (!self)
                                      return;
                                  if (index == 0)
                                      self->showLoginItems();
                                  else
                                      self->login();
                              });
    }
}

void PellumLoginViewController::startLogin() {
    const QString email = m_emailField->text();
    const QString password = m_passwordField->text();
    // Both fields are tested together first; otherwise an empty form would be reported as lacking
    // the e-mail alone. These early exits come before the form is locked, but the spinner is
    // already turning from login and stops when the alert is closed.
    if (email.isEmpty() && password.isEmpty())
        return showAlert(MissingAllKey);
    if (email.isEmpty())
        return showAlert(MissingEmailKey);
    if (password.isEmpty())
        return showAlert(MissingPasswordKey);

    // Locked before the request, so that neither the button nor Return can start a second one
    // while it runs. Success does not unlock the form, because the screen is replaced.
    hideLoginItems();
    // The reason for a rejection is not looked at: each one leads to the same alert.
    m_root.service<CustomerService>()
        .authenticate(email, password)
        .then(this, [this](const QList<CustomerApp>& apps) { navigateToAppsList(apps); })
        .catchError(this, [this](const kit::Rejection&) { showAlert(UnsuccessfulKey); });
}

void PellumLoginViewController::navigateToAppsList(const QList<CustomerApp>& apps) {
    // The app list becomes the only screen, so going back does not lead to the sign-in form.
    if (auto* navigation = navigationController())
        navigation->setViewControllers({new PellumMyAppsViewController(m_root, apps)}, true);
}

// The stem is the common start of three translation keys, completed here with the title, message
// and close button endings. The form is unlocked when the alert is answered, not when it is shown,
// and the guarded pointer covers a screen that has gone by then.
void PellumLoginViewController::showAlert(const QString& stem) {
    QPointer<PellumLoginViewController> self(this);
    kit::Alert::showAlert(translated(stem + QStringLiteral(".alert.title")),
                          translated(stem + QStringLiteral(".alert.message")),
                          translated(stem + QStringLiteral(".alert.close_button")), {},
                          [self](int) {
                              if (self)
                                  self->showLoginItems();
                          });
}

void PellumLoginViewController::hideLoginItems() {
    m_progress->startAnimating();
    m_signIn->setEnabled(false);
    m_emailField->setEnabled(false);
    m_passwordField->setEnabled(false);
}

void PellumLoginViewController::showLoginItems() {
    m_progress->stopAnimating();
    m_signIn->setEnabled(true);
    m_emailField->setEnabled(true);
    m_passwordField->setEnabled(true);
}

bool PellumLoginViewController::fieldsPopulated() const {
    return !m_emailField->text().isEmpty() && !m_passwordField->text().isEmpty();
}

// Return signs in only when both fields hold text; otherwise it moves the focus to the other
// field. With an e-mail typed and no password, Return in the e-mail field leads to the password
// field. The missing-entry alerts are therefore met through the bar button, not through Return.
bool PellumLoginViewController::textFieldShouldReturn(kit::TextField* field) {
    if (fieldsPopulated()) {
        field->editor()->clearFocus();
        login();
        return true;
    }
    if (field == m_emailField)
        m_passwordField->editor()->setFocus();
    else
        m_emailField->editor()->setFocus();
    return false;
}

QString PellumLoginViewController::translated(const QString& key) const {
    return m_root.service<VLTranslationService>().localizedStringForKey(key, QString());
}

bool PellumLoginViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::Resize)
        layoutViews();
    return kit::ViewController::eventFilter(watched, event);
}

void PellumLoginViewController::layoutViews() {
    // Resizes can arrive before viewDidLoad has created the fields.
    if (!m_emailField)
        return;
    const int width = view()->width() - 2 * Inset;
    int y = Spacing;
    // Each call places one widget and moves y past it, so the order of the calls is the order on
    // screen. With labels 20 high, the e-mail label is at 5, its field at 30, the password label
    // at 79, its field at 104 and the spinner at 153.
    const auto place = [&](QWidget* widget, int height) {
        widget->setGeometry(Inset, y, width, height);
        y += height + Spacing;
    };
    place(m_emailLabel, m_emailLabel->sizeHint().height());
    place(m_emailField, FieldHeight);
    place(m_passwordLabel, m_passwordLabel->sizeHint().height());
    place(m_passwordField, FieldHeight);
    m_progress->setGeometry((view()->width() - SpinnerSide) / 2, y, SpinnerSide, SpinnerSide);
}
