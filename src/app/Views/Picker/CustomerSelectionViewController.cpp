#include "Views/Picker/CustomerSelectionViewController.h"

#include "App/AppRoot.h"
#include "Launch/LaunchBackground.h"
#include "Launch/VortelaneViewController.h"
#include "Services/Brand/BrandService.h"

#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"

#include <QEvent>

namespace {
constexpr int ButtonHeight = 44;
constexpr int Margin = 20;
} // namespace

CustomerSelectionViewController::CustomerSelectionViewController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

void CustomerSelectionViewController::loadView() {
    auto* view = new QWidget;
    LaunchBackground::addBackgroundViews(view, &m_backgroundPortrait, &m_backgroundLandscape);
    m_continueButton = new kit::Button(QStringLiteral("Open the studio app"), view);
    m_continueButton->setObjectName(QStringLiteral("pickerContinue"));
    m_continueButton->raise();
    m_note = new kit::Label(QStringLiteral("App picker: a stand-in, not built yet"), view);
    m_note->setTextColor(Qt::white);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->raise();
    view->installEventFilter(this);
    setView(view);
}

void CustomerSelectionViewController::viewDidLoad() {
    LaunchBackground::showLaunchImages(m_backgroundPortrait, m_backgroundLandscape);
    connect(m_continueButton, &kit::Button::clicked, this,
            &CustomerSelectionViewController::showWelcomeScreen);
}

void CustomerSelectionViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
    m_root.service<BrandService>().themeButton(m_continueButton, {}, QStringLiteral("primary"));
    layoutControls();
}

void CustomerSelectionViewController::showWelcomeScreen() {
    if (auto* navigation = navigationController())
        VortelaneViewController::showLaunchStoryboard(navigation, true);
}

bool CustomerSelectionViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::Resize)
        layoutControls();
    return kit::ViewController::eventFilter(watched, event);
}

void CustomerSelectionViewController::layoutControls() {
    const QRect bounds = view()->rect();
    m_continueButton->setGeometry(Margin, bounds.height() - Margin - ButtonHeight,
                                  bounds.width() - 2 * Margin, ButtonHeight);
    m_note->setGeometry(Margin, m_continueButton->y() - Margin - ButtonHeight,
                        bounds.width() - 2 * Margin, ButtonHeight);
}
