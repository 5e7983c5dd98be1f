/*
 * Builds the picker screen from four widgets, places them by hand whenever the view is resized,
 * and runs the hidden environment switch. loadView makes the bare view and watches it for resizes,
 * viewDidLoad fills it, and viewWillAppear hides the navigation bar and attaches the gesture. A
 * finished swipe sequence leads through secretGestureNeedsConfirmation to an alert, whose button
 * index goes to chooseEnvironment and on to ConfigService. Start leaves by replacing the
 * navigation stack.
 */
#include "Views/Picker/CustomerSelectionViewController.h"

#include "App/AppRoot.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"
#include "Views/Picker/PellumLoginViewController.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/ui/Alert.h"
#include "kit/ui/BackgroundColor.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"

#include <QEvent>
#include <QPointer>

namespace {
constexpr int LogoTop = 70;
// Also the width of the heading and the subheading, so that all three share one centred column.
constexpr int LogoWidth = 190;
constexpr int LogoHeight = 37;
constexpr int CentreGap = 10;
constexpr int StartMargin = 10;
constexpr int StartHeight = 44;
} // namespace

// Runs parallel to EnvironmentBuildTypes and to the EnvironmentChoice values, so the three must
// change together. "Staging" at position 1 is alert index 2 and loads "beta", also at position 1.
const QStringList CustomerSelectionViewController::EnvironmentButtons = {
    QStringLiteral("Development"), QStringLiteral("Staging"), QStringLiteral("Production HTTP"),
    QStringLiteral("Production HTTPS")};
const QStringList CustomerSelectionViewController::EnvironmentBuildTypes = {
    QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("rc"),
    QStringLiteral("release")};

CustomerSelectionViewController::CustomerSelectionViewController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

QList<kit::SecretGestureRecognizer::Direction> CustomerSelectionViewController::secretSequence() {
    using D = kit::SecretGestureRecognizer::Direction;
    return {D::Up, D::Up, D::Down, D::Down, D::Left, D::Right, D::Left, D::Right};
}

void CustomerSelectionViewController::loadView() {
    auto* view = new QWidget;
    kit::setBackgroundColor(view, Qt::white);
    // The controller is not the widget itself; it learns of the view's resizes through this
    // filter.
    view->installEventFilter(this);
    setView(view);
}

void CustomerSelectionViewController::viewDidLoad() {
    QWidget* view = this->view();
    QImage logo;
    if (const auto path = kit::Bundle::main().pathForResource(LogoImage, QStringLiteral("png")))
        logo = QImage(*path);
    m_logo = new kit::ImageView(logo);
    m_logo->setContentMode(kit::ImageView::ContentMode::ScaleAspectFill);

    m_heading = new kit::Label(HeadingText);
    m_heading->setAlignment(Qt::AlignCenter);
    m_subheading = new kit::Label(SubheadingText);
    m_subheading->setNumberOfLines(0);
    m_subheading->setAlignment(Qt::AlignCenter);

    m_start = new kit::Button(StartTitle);
    m_start->setObjectName(QStringLiteral("pickerStart"));
    connect(m_start, &kit::Button::clicked, this, &CustomerSelectionViewController::startTapped);

    // Theming comes before layoutViews, so that the text heights are measured on the themed
    // labels.
    auto& brand = m_root.service<BrandService>();
    brand.themeLabel(m_heading, QStringLiteral("pellum_heading"));
    brand.themeLabel(m_subheading, QStringLiteral("pellum_subheading"));
    brand.themeButton(m_start, {}, QStringLiteral("primary"));

    for (QWidget* child : {static_cast<QWidget*>(m_logo), static_cast<QWidget*>(m_heading),
                           static_cast<QWidget*>(m_subheading), static_cast<QWidget*>(m_start)})
        child->setParent(view);
    layoutViews();
}

void CustomerSelectionViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
    addSecretGesture();
}

void CustomerSelectionViewController::addSecretGesture() {
    // The screen can appear more than once; a second recogniser would raise a second alert for the
    // same swipes.
    if (m_secretGesture)
        return;
    m_secretGesture = new kit::SecretGestureRecognizer(view(), secretSequence(), this);
    m_secretGesture->setRequiresConfirmation(true);
    connect(m_secretGesture, &kit::SecretGestureRecognizer::recognized, this,
            &CustomerSelectionViewController::secretGestureRecognized);
    connect(m_secretGesture, &kit::SecretGestureRecognizer::needsConfirmation, this,
            &CustomerSelectionViewController::secretGestureNeedsConfirmation);
}

void CustomerSelectionViewController::secretGestureRecognized() {}

void CustomerSelectionViewController::secretGestureNeedsConfirmation() {
    // The answer may come after this controller is gone. The guarded pointer is null by then and
    // the choice is dropped.
    QPointer<CustomerSelectionViewController> self(this);
    kit::Alert::showAlert(EnvironmentTitle, EnvironmentMessage, CancelTitle, EnvironmentButtons,
                          [self](int index) {
                              if (self)
                                  self->chooseEnvironment(index);
                          });
}

void CustomerSelectionViewController::chooseEnvironment(int buttonIndex) {
    // The alert counts its environment buttons from 1, the list from 0: index 3 reads position 2,
    // "rc". The range check also keeps at() inside the list.
    if (buttonIndex < EnvironmentChoiceDevelopment ||
        buttonIndex > EnvironmentChoiceProductionHTTPS)
        return;
    const QString buildType = EnvironmentBuildTypes.at(buttonIndex - 1);
    kit::Log::information(QStringLiteral("Picker: the %1 environment was chosen").arg(buildType));
    m_root.service<ConfigService>().loadConfig(buildType);
}

void CustomerSelectionViewController::startTapped() {
    // The whole stack is replaced, so the sign-in screen has no way back to the picker. Without a
    // navigation controller nothing is created.
    if (auto* navigation = navigationController())
        navigation->setViewControllers({new PellumLoginViewController(m_root)}, true);
}

bool CustomerSelectionViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::Resize)
        layoutViews();
    return kit::ViewController::eventFilter(watched, event);
}

void CustomerSelectionViewController::layoutViews() {
    // A resize that comes before viewDidLoad has made the widgets has nothing to place.
    if (!m_logo)
        return;
    // In a 320 by 568 view the logo starts at x 160 - 95 = 65. A heading 20 high sits at y 284 -
    // 10 - 20 = 254 and the subheading starts at 294, so the text grows away from the centre both
    // ways. Start is 300 wide at y 514.
    const QRect bounds = view()->rect();
    const int centreX = bounds.width() / 2;
    const int centreY = bounds.height() / 2;
    m_logo->setGeometry(centreX - LogoWidth / 2, LogoTop, LogoWidth, LogoHeight);
    const int headingHeight = m_heading->heightForWidth(LogoWidth);
    m_heading->setGeometry(centreX - LogoWidth / 2, centreY - CentreGap - headingHeight, LogoWidth,
                           headingHeight);
    m_subheading->setGeometry(centreX - LogoWidth / 2, centreY + CentreGap, LogoWidth,
                              m_subheading->heightForWidth(LogoWidth));
    m_start->setGeometry(StartMargin, bounds.height() - StartMargin - StartHeight,
                         bounds.width() - 2 * StartMargin, StartHeight);
}
