/*
 * Fills the article screen with a program's unlock texts and media, and adds a sign-in and a
 * support button below the body. The base class calls addControls while it builds the view, so
 * both buttons exist by the time viewDidLoad collapses the sign-in row for an active account and
 * viewWillAppear themes them. The first button replaces the navigation stack, and the second opens
 * a mail URL or falls back to an alert.
 */
#include "Essentials/View/Unlock/EssentialsUnlockViewController.h"

#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "Services/Account/AccountService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramService.h"

#include "kit/core/Log.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Button.h"
#include "kit/ui/MailComposer.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/UrlOpener.h"

#include <QVBoxLayout>

namespace {
constexpr int ButtonMargin = 15;

// Turns null and empty strings alike into an absent value, so the base class leaves the heading
// untouched for an empty unlock title and gives the body an empty text.
std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}
} // namespace

EssentialsUnlockViewController::EssentialsUnlockViewController(AppRoot& root,
                                                               const QString& programIdentifier,
                                                               QObject* parent)
    : EssentialsArticleViewController(root, parent), m_programIdentifier(programIdentifier) {}

bool EssentialsUnlockViewController::canSendMail() {
    return kit::MailComposer::canSendMail();
}

EssentialsArticleViewController::Article EssentialsUnlockViewController::readArticle() const {
    Article article;
    const auto program =
        root().service<ProgramService>().programWithIdentifier(m_programIdentifier);
    // An unknown program yields an empty Article, which the base class shows as the low artwork
    // band without a play button.
    if (!program)
        return article;
    article.title = nonEmpty(program->unlockTitle());
    article.body = nonEmpty(program->unlockBody());
    article.artworkURL = program->unlockArtwork();
    article.videoURL = program->unlockVideo();
    return article;
}

void EssentialsUnlockViewController::addControls(QVBoxLayout* layout) {
    // The parent comes from the layout because loadView calls this before setView, when the new
    // widget is not yet the controller's view.
    auto* box = new QWidget(layout->parentWidget());
    auto* column = new QVBoxLayout(box);
    // The top margin is 15 / 3 = 5, so the buttons sit closer to the body than to the other edges.
    column->setContentsMargins(ButtonMargin, ButtonMargin / 3, ButtonMargin, ButtonMargin);
    column->setSpacing(8);
    m_primary = new kit::Button(QStringLiteral("Sign In"), box);
    m_primary->setObjectName(QStringLiteral("primary"));
    m_primary->setFixedHeight(SignInRowHeight);
    m_secondary = new kit::Button(QStringLiteral("Contact Support"), box);
    m_secondary->setObjectName(QStringLiteral("secondary"));
    m_secondary->setFixedHeight(SignInRowHeight);
    // The brand's "primary" and "generic" rules restyle them at each appearance.
    for (kit::Button* button : {m_primary, m_secondary})
        button->setTitleColor(QColor(0, 122, 255), kit::ControlState::Normal);
    column->addWidget(m_primary);
    column->addWidget(m_secondary);
    layout->addWidget(box);
    connect(m_primary, &kit::Button::clicked, this,
            &EssentialsUnlockViewController::primaryButtonTapped);
    connect(m_secondary, &kit::Button::clicked, this,
            &EssentialsUnlockViewController::secondaryButtonTapped);
}

void EssentialsUnlockViewController::viewDidLoad() {
    EssentialsArticleViewController::viewDidLoad();
    if (root().service<AccountService>().hasActiveAccount()) {
        // m_signInHeight repeats the row's fixed height for signInHeight(), so the two must change
        // together. The account is checked once per load, not at each appearance.
        m_signInHeight = 0;
        m_primary->setFixedHeight(0);
        m_primary->hide();
    } else {
        m_signInHeight = SignInRowHeight;
        m_primary->setFixedHeight(SignInRowHeight);
    }
}

void EssentialsUnlockViewController::viewWillAppear(bool animated) {
    EssentialsArticleViewController::viewWillAppear(animated);
    BrandService& brand = root().service<BrandService>();
    brand.themeButton(m_primary, QString(), PrimaryClass);
    brand.themeButton(m_secondary, QString(), GenericClass);
    // Mail support is checked at each appearance, after theming.
    if (!canSendMail())
        m_secondary->hide();
}

void EssentialsUnlockViewController::primaryButtonTapped() {
    kit::NavigationController* navigation = navigationController();
    if (!navigation)
        return;
    // The stack is replaced only after the first screen has been created. If the storyboard
    // throws, the error is logged and the member stays on this screen.
    try {
        kit::ViewController* welcome = kit::Storyboard::storyboardWithName(AppStoryboards::Launch)
                                           .instantiateInitialViewController();
        // The list holds just the welcome screen, so this screen leaves the stack too and there is
        // no way back to it.
        navigation->setViewControllers({welcome}, true);
    } catch (const kit::StoryboardError& error) {
        kit::Log::ui().error(QStringLiteral("Unlock: %1").arg(QString::fromUtf8(error.what())));
    }
}

void EssentialsUnlockViewController::secondaryButtonTapped() {
    // Checked again at the tap, since the answer may have changed after the screen appeared.
    if (!canSendMail()) {
        showNoMailAlert();
        return;
    }
    const auto brand = root().service<BrandService>().brand();
    // Both a loaded brand and a support address set in it are needed. An address of nothing but
    // spaces counts as missing below, and the tap then ends without an alert.
    const std::optional<QString> address = brand && brand->supportEmail.hasValue()
                                               ? std::optional<QString>(brand->supportEmail.value())
                                               : std::nullopt;
    if (!address || address->trimmed().isEmpty())
        return;
    // A mail program may be registered and still fail to open, which gives the same alert as
    // having none.
    if (!kit::UrlOpener::open(kit::mailtoUrl(*address, SupportSubject, SupportBody)))
        showNoMailAlert();
}

void EssentialsUnlockViewController::showNoMailAlert() {
    kit::Alert::showAlert(NoMailTitle, NoMailMessage, NoMailButton);
}
