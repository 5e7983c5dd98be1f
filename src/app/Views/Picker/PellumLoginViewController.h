#pragma once

#include "Services/Customer/CustomerApp.h"

#include "kit/ui/ViewController.h"

#include <QList>
#include <QString>

class AppRoot;
namespace kit {
class ActivityIndicatorView;
class BarButtonItem;
class Label;
class TextField;
} // namespace kit

/// The picker's own sign-in to the preview service: e-mail, password and Login in the
/// navigation bar. A successful sign-in replaces the stack with the list of the apps the
/// user may preview.
class PellumLoginViewController : public kit::ViewController {
    Q_OBJECT
public:
    static inline const QString TitleText = QStringLiteral("Vortelane");
    static inline const QString EmailText = QStringLiteral("Email");
    static inline const QString PasswordText = QStringLiteral("Password");
    static inline const QString LoginTitle = QStringLiteral("Login");
    /// Alert stems (".alert.title", ".alert.message", ".alert.close_button" follow).
    static inline const QString MissingAllKey = QStringLiteral("login.login_screen.missing_all");
    static inline const QString MissingEmailKey =
        QStringLiteral("login.login_screen.missing_email");
    static inline const QString MissingPasswordKey =
        QStringLiteral("login.login_screen.missing_password");
    static inline const QString UnsuccessfulKey = QStringLiteral("login.login_screen.unsuccessful");
    static inline const QString ErrorKey = QStringLiteral("login.login_screen.error");

    explicit PellumLoginViewController(AppRoot& root, QObject* parent = nullptr);

    kit::Label* emailLabel() const { return m_emailLabel; }
    kit::Label* passwordLabel() const { return m_passwordLabel; }
    kit::TextField* emailField() const { return m_emailField; }
    kit::TextField* passwordField() const { return m_passwordField; }
    kit::ActivityIndicatorView* progress() const { return m_progress; }
    kit::BarButtonItem* signIn() const { return m_signIn; }

    /// Checks the fields and signs in to the preview service.
    void login();
    /// Makes the list of `apps` the only screen, animated.
    void navigateToAppsList(const QList<CustomerApp>& apps);
    /// The busy look: spinner on, Login disabled, fields closed to touches.
    void hideLoginItems();
    /// The idle look.
    void showLoginItems();
    bool fieldsPopulated() const;
    /// Return in a field: with both fields filled, signs in (true); otherwise moves the
    /// focus on (false).
    bool textFieldShouldReturn(kit::TextField* field);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startLogin();
    /// The alert of a key stem with its close button; closing shows the idle look.
    void showAlert(const QString& stem);
    QString translated(const QString& key) const;
    void layoutViews();

    AppRoot& m_root;
    kit::Label* m_emailLabel = nullptr;
    kit::Label* m_passwordLabel = nullptr;
    kit::TextField* m_emailField = nullptr;
    kit::TextField* m_passwordField = nullptr;
    kit::ActivityIndicatorView* m_progress = nullptr;
    kit::BarButtonItem* m_signIn = nullptr;
};
