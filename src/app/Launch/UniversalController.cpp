/*
 * Shows a translated heading and message in the middle of a white screen, with a settings button
 * in the navigation bar. The widgets are made once in loadView, while their brand styling is
 * applied in viewWillAppear, so it is renewed at each appearance. A tap on the button pushes the
 * settings list over this screen, which stays below it.
 */
#include "Launch/UniversalController.h"

#include "App/AppRoot.h"
#include "Services/Brand/BrandService.h"
#include "Services/Brand/VLTranslationService.h"
#include "Views/Settings/SettingsViewController.h"

#include "kit/ui/BackgroundColor.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"

#include <QVBoxLayout>

namespace {
const QString SettingsGlyph = QStringLiteral("\u2699");
constexpr int Margin = 20;
} // namespace

UniversalController::UniversalController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

void UniversalController::loadView() {
    auto* view = new QWidget;
    kit::setBackgroundColor(view, Qt::white);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    layout->setSpacing(10);
    // The stretches, 1 here and 2 below the texts, share the spare height in that ratio, so the
    // texts sit somewhat above the middle.
    layout->addStretch(1);
    const auto& strings = m_root.service<VLTranslationService>();
    m_heading = new kit::Label(strings.localizedStringForKey(TitleKey), view);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setNumberOfLines(0);
    m_heading->setAlignment(Qt::AlignCenter);
    m_message = new kit::Label(strings.localizedStringForKey(MessageKey), view);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setNumberOfLines(0);
    m_message->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_heading);
    layout->addWidget(m_message);
    layout->addStretch(2);

    m_settings = new kit::BarButtonItem(SettingsGlyph);
    m_settings->setObjectName(QStringLiteral("settings"));
    connect(m_settings, &kit::BarButtonItem::clicked, this, &UniversalController::settingsTapped);
    navigationItem()->setRightBarButtonItems({m_settings.data()}, false);
    setView(view);
}

// Uses the labels and the bar item that loadView creates, so the view must be loaded first.
// Without a navigation controller only the bar theming is left out.
void UniversalController::viewWillAppear(bool animated) {
    auto& brand = m_root.service<BrandService>();
    if (auto* navigation = navigationController())
        brand.themeNavigation(navigation, animated);
    brand.themeBarButtonItem(m_settings, {}, QStringLiteral("icon"));
    brand.themeLabel(m_heading, {}, QStringLiteral("large_title"));
    brand.themeLabel(m_message);
}

void UniversalController::settingsTapped() {
    // Outside a navigation controller there is nothing to push onto, and the tap does nothing.
    if (kit::NavigationController* navigation = navigationController())
        navigation->pushViewController(new SettingsViewController(SettingsScreenTypeSettings),
                                       true);
}
