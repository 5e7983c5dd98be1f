#pragma once

#include "kit/ui/NodeTable.h"
#include "kit/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

/// Which list a settings screen shows.
enum SettingsScreenType : unsigned {
    SettingsScreenTypeSettings = 0,       ///< the main list ("Settings")
    SettingsScreenTypeAbout = 1,          ///< About: version, Privacy, Terms, about text
    SettingsScreenTypeVersionHistory = 2, ///< the versions the app has run as
};

/// A settings list in a node table on #eeeeee. The list is built once, when the view loads:
/// what it shows is read on the main thread (SettingsContext), the rows are made and measured
/// on a worker and handed to the table asynchronously (`tableView()->built`); until then the
/// table is empty. Buttons and standard rows that allow selection highlight and run their
/// model's action when tapped; other rows take no taps. A type other than the three gives an
/// empty list and no title. Main thread only.
///
/// The actions of the rows call the public operations below.
class SettingsViewController : public kit::ViewController, private kit::NodeTableDelegate {
    Q_OBJECT
public:
    static inline const QString SendFeedbackEvent = QStringLiteral("SEND_FEEDBACK");
    static inline const QString NoEmailEvent = QStringLiteral("SEND_FEEDBACK_REQUESTED_NO_EMAIL");
    static inline const QString AllowCellularEvent = QStringLiteral("ALLOW_CELLULAR");
    static inline const QString AboutEvent = QStringLiteral("ABOUT");
    static inline const QString VersionEvent = QStringLiteral("VERSION");
    static inline const QString FeedbackSubject = QStringLiteral("Feedback");

    explicit SettingsViewController(unsigned type, QObject* parent = nullptr);
    ~SettingsViewController() override;

    unsigned type() const { return m_type; }
    kit::NodeTable* tableView() const { return m_tableView; }
    const kit::ListModel& model() const { return m_tableView->model(); }
    /// "Settings", "About", "Version History"; empty for another type.
    static QString titleForType(unsigned type);

    /// Whether the desktop can take a mail: it names a program for mail links (the mail
    /// itself goes to that program as a `mailto:` URL).
    static bool canSendMail();

    // Row actions.
    /// Opens a feedback mail to the brand's support address in the desktop's mail program;
    /// "Sorry" when mail cannot be sent.
    void sendFeedback();
    /// Stores the member's cellular-download choice (the download service moves its
    /// transfers when it changes).
    static void allowCellularDownloads(bool allow);
    void showAbout();
    void showVersionHistory();
    /// Tracks `event`, then pushes a page with `title` showing `content`.
    void showContent(const QString& event, const QString& title,
                     const std::optional<QString>& content);
    /// Asks whether to sign out; signing out returns to the "Launch" storyboard.
    void showSignoutSheet();
    void signout();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void populate();
    void push(kit::ViewController* controller);
    bool shouldHighlightRow(kit::NodeTable* table, const kit::IndexPath& path) override;
    void didSelectRow(kit::NodeTable* table, const kit::IndexPath& path) override;

    const unsigned m_type;
    QPointer<kit::NodeTable> m_tableView;
};
