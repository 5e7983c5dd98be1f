/*
 * Loads the brand and the font offsets from the app bundle, answers fonts and colours from them,
 * and styles views by running the style sheet's rules selector by selector. The brand, the style
 * sheet and the offsets share one mutex, held just long enough to copy or replace a value. The
 * rules call back into the font and colour lookups, so they must run with the mutex free. Because
 * those lookups read the brand held at that moment, a new brand shows the next time a view is
 * themed, while the global bar look needs applyBrand again.
 */
#include "Services/Brand/BrandService.h"

#include "App/AppRoot.h"

#include "Services/Brand/Theme.h"

#include "kit/core/Bundle.h"
#include "kit/core/CssColor.h"
#include "kit/ui/Appearance.h"
#include "kit/ui/FontRegistry.h"
#include "kit/ui/SvgImage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

const QString BrandService::ButtonType = QStringLiteral("UIButton");
const QString BrandService::LabelType = QStringLiteral("UILabel");
const QString BrandService::TextFieldType = QStringLiteral("UITextField");
const QString BrandService::BarButtonItemType = QStringLiteral("UIBarButtonItem");
const QString BrandService::TextNodeType = QStringLiteral("TextNode");
const QString BrandService::NavigationType = QStringLiteral("UINavigationController");

namespace {

const QString kJsonType = QStringLiteral("json");
const QString kFontsResource = QStringLiteral("fonts");
const QString kBrandResource = QStringLiteral("customer");
// The icon font's name fills %1: a font named "Icons" asks for the resource "Icons-back".
const QString kBackIndicatorFormat = QStringLiteral("%1-back");
constexpr int kBarItemFontSize = 21;
constexpr int kBarTitleFontSize = 21;
constexpr qreal kBackIndicatorSize = 22;
constexpr qreal kBackTitleHiddenOffset = -1000;
/// Device pixels per point of the back indicator: sharp on the simulated 2x device.
constexpr qreal kBackIndicatorScale = 2;
const char* const kBarTitleColor = "#333333";

/// The offsets of a "fonts.json" document: every member must be a whole number of points.
std::optional<QHash<QString, int>> fontOffsets(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QHash<QString, int> offsets;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        // One member that is not a number rejects the whole document, so offsets are never applied
        // in part.
        if (!value.isDouble())
            return std::nullopt;
        const double number = value.toDouble();
        // 1.5 fails because its truncation is 1, and 1001 fails the range; -1000 and 1000 still
        // pass. The limit also guarantees that the conversion to int below fits.
        if (number != std::trunc(number) || std::abs(number) > 1000)
            return std::nullopt;
        offsets.insert(it.key(), int(number));
    }
    return offsets;
}

} // namespace

BrandService& BrandService::shared() {
    return AppRoot::current().service<BrandService>();
}

BrandService::BrandService() = default;
BrandService::~BrandService() = default;

void BrandService::loadConfig() {
    loadFontConfig();
    loadBrandConfig();
    loadTheme();
}

void BrandService::loadFontConfig() {
    const auto data = kit::Bundle::main().dataForResource(kFontsResource, kJsonType);
    if (!data)
        return;
    // When the document is rejected, the offsets of an earlier load stay in force.
    if (const auto offsets = fontOffsets(*data))
        setRelativeFontSizes(*offsets);
}

void BrandService::loadBrandConfig() {
    const auto data = kit::Bundle::main().dataForResource(kBrandResource, kJsonType);
    if (!data)
        return;
    if (auto brand = Brand::fromData(*data))
        setBrand(std::make_shared<const Brand>(std::move(*brand)));
}

void BrandService::loadTheme() {
    // The sheet gets a reference to this service and reads the brand only when a rule runs, so
    // setting another brand later does not call for a new sheet.
    setTheme(std::make_shared<Theme>(*this));
}

std::shared_ptr<const Brand> BrandService::brand() const {
    // The pointer is copied under the lock, so a caller keeps its snapshot alive and unchanged
    // even when setBrand replaces the brand meanwhile.
    std::lock_guard lock(m_mutex);
    return m_brand;
}

void BrandService::setBrand(std::shared_ptr<const Brand> brand) {
    std::lock_guard lock(m_mutex);
    m_brand = std::move(brand);
}

std::shared_ptr<Theme> BrandService::theme() const {
    std::lock_guard lock(m_mutex);
    return m_theme;
}

void BrandService::setTheme(std::shared_ptr<Theme> theme) {
    std::lock_guard lock(m_mutex);
    m_theme = std::move(theme);
}

QHash<QString, int> BrandService::relativeFontSizes() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy that later changes do not touch; QHash shares its data until one side is
    // modified, so the copy is cheap.
    return m_relativeFontSizes;
}

void BrandService::setRelativeFontSizes(const QHash<QString, int>& sizes) {
    std::lock_guard lock(m_mutex);
    m_relativeFontSizes = sizes;
}

std::optional<CustomerTheme> BrandService::currentTheme() const {
    const auto current = brand();
    if (!current)
        return std::nullopt;
    // The theme is handed out by value and stays usable after the brand it came from is gone.
    return current->theme.optional();
}

std::optional<QFont> BrandService::fontForSize(const std::optional<QString>& name, int size) const {
    if (!name)
        return std::nullopt;
    // A font without an entry has offset 0. With size 15, an offset of -3 gives 12 points, and one
    // of -30 would give -15 and is raised to 1.
    const int offset = relativeFontSizes().value(*name, 0);
    // Signed, and never below one point: a negative offset cannot wrap into a huge size.
    const int points = std::max(1, size + offset);
    return kit::FontRegistry::shared().font(*name, points);
}

std::optional<QFont> BrandService::textFontForSize(int size) const {
    const auto theme = currentTheme();
    // A missing theme and a missing font name end alike: fontForSize gets no name and answers
    // nothing. The other font methods below work the same way with their own name.
    return fontForSize(theme ? theme->textFontName.optional() : std::nullopt, size);
}

std::optional<QFont> BrandService::boldTextFontForSize(int size) const {
    const auto theme = currentTheme();
    return fontForSize(theme ? theme->textBoldFontName.optional() : std::nullopt, size);
}

std::optional<QFont> BrandService::italicTextFontForSize(int size) const {
    const auto theme = currentTheme();
    return fontForSize(theme ? theme->textItalicFontName.optional() : std::nullopt, size);
}

std::optional<QFont> BrandService::boldItalicTextFontForSize(int size) const {
    const auto theme = currentTheme();
    return fontForSize(theme ? theme->textBoldItalicFontName.optional() : std::nullopt, size);
}

std::optional<QFont> BrandService::iconFontForSize(int size) const {
    const auto theme = currentTheme();
    return fontForSize(theme ? theme->iconFontName.optional() : std::nullopt, size);
}

std::optional<QColor> BrandService::primaryColor() const {
    const auto theme = currentTheme();
    return theme ? theme->primaryColor.optional() : std::nullopt;
}

std::optional<QColor> BrandService::secondaryColor() const {
    const auto theme = currentTheme();
    return theme ? theme->secondaryColor.optional() : std::nullopt;
}

// Writes into appearance values shared by the whole app. A part whose font or colour the brand
// lacks is skipped, which leaves the value already held there.
void BrandService::applyBrand() {
    const auto theme = currentTheme();
    auto& items = kit::Appearance::barButtonItem();
    auto& bars = kit::Appearance::navigationBar();

    if (const auto iconFont = iconFontForSize(kBarItemFontSize))
        items.titleTextAttributes[kit::ControlState::Normal].font = iconFont;

    const auto primary = primaryColor();
    // Both are needed: the icon font's name selects the SVG resource and the primary colour paints
    // it. The name alone counts here, whether or not a font of that name is available.
    if (theme && theme->iconFontName.hasValue() && primary) {
        const auto indicator = kit::SvgImage::fromResource(
            kBackIndicatorFormat.arg(theme->iconFontName.value()),
            QSizeF(kBackIndicatorSize, kBackIndicatorSize), *primary, kBackIndicatorScale);
        if (indicator) {
            // The image also serves as its own transition mask, so both have the same shape.
            bars.backIndicatorImage = indicator;
            bars.backIndicatorTransitionMaskImage = indicator;
        }
    }

    // Moves the back button's title far out of the bar so that only the indicator shows; this
    // applies with or without a brand.
    items.backButtonTitlePositionAdjustment = QPointF(0, kBackTitleHiddenOffset);

    if (primary)
        bars.tintColor = primary;

    if (const auto titleFont = textFontForSize(kBarTitleFontSize))
        bars.titleTextAttributes.font = titleFont;
    // The title colour is fixed and does not come from the brand, so it is set even when there is
    // none.
    bars.titleTextAttributes.foregroundColor = kit::CssColor::read(QLatin1String(kBarTitleColor));
}

// For "UIButton", "#skip" and ".primary" the chain is UIButton, .primary, UIButton.primary, #skip,
// UIButton#skip, #skip.primary, UIButton#skip.primary. With neither identifier nor class it is the
// type alone.
QStringList BrandService::selectorChainForType(const QString& type, const QString& identifier,
                                               const QString& clazz) {
    QStringList chain{type};
    if (!clazz.isEmpty())
        chain << clazz << type + clazz;
    if (!identifier.isEmpty())
        chain << identifier << type + identifier;
    if (!identifier.isEmpty() && !clazz.isEmpty())
        chain << identifier + clazz << type + identifier + clazz;
    return chain;
}

// Runs each matching rule in chain order, so where two rules set the same property the more
// specific one has the last word. The extra arguments are passed to each rule after the view.
template <class Table, class View, class... Arguments>
void BrandService::runRules(const Table& table, const QString& type, View* view,
                            const QString& identifier, const QString& cssClass,
                            Arguments... arguments) {
    if (!view)
        return;
    // An empty identifier must stay empty: a bare "#" would count as an identifier and add
    // selectors to the chain. The class below is treated the same way.
    const QString idSelector = identifier.isEmpty() ? QString() : QLatin1Char('#') + identifier;
    const QString classSelector = cssClass.isEmpty() ? QString() : QLatin1Char('.') + cssClass;
    for (const auto& selector : selectorChainForType(type, idSelector, classSelector)) {
        const auto it = table.constFind(selector);
        // A selector without a rule is normal and is passed over; a view may match several rules
        // or none.
        if (it != table.constEnd())
            (*it)(view, arguments...);
    }
}

void BrandService::themeButton(kit::Button* button, const QString& identifier,
                               const QString& cssClass) {
    // The local pointer keeps the sheet alive while its rules run, even if setTheme replaces it in
    // between. Without a sheet the view is left untouched. The other theme methods follow the same
    // pattern.
    if (const auto sheet = theme())
        runRules(sheet->buttonThemes, ButtonType, button, identifier, cssClass);
}

void BrandService::themeButtonWithClass(kit::Button* button, const QString& cssClass) {
    // With no identifier the chain holds only the type and the class: "primary" tries UIButton,
    // .primary and UIButton.primary.
    themeButton(button, {}, cssClass);
}

void BrandService::themeLabel(kit::Label* label, const QString& identifier,
                              const QString& cssClass) {
    if (const auto sheet = theme())
        runRules(sheet->labelThemes, LabelType, label, identifier, cssClass);
}

void BrandService::themeTextField(kit::TextField* textField, const QString& identifier,
                                  const QString& cssClass) {
    if (const auto sheet = theme())
        runRules(sheet->textFieldThemes, TextFieldType, textField, identifier, cssClass);
}

void BrandService::themeBarButtonItem(kit::BarButtonItem* item, const QString& identifier,
                                      const QString& cssClass) {
    if (const auto sheet = theme())
        runRules(sheet->barButtonItemThemes, BarButtonItemType, item, identifier, cssClass);
}

void BrandService::themeNode(kit::TextNode* node, const QString& identifier,
                             const QString& cssClass) {
    if (const auto sheet = theme())
        runRules(sheet->textNodeThemes, TextNodeType, node, identifier, cssClass);
}

void BrandService::themeNavigation(kit::NavigationController* controller, bool animated,
                                   const QString& identifier, const QString& cssClass) {
    // The animated flag goes last because the navigation rules take it as their second argument,
    // after the controller.
    if (const auto sheet = theme())
        runRules(sheet->navigationThemes, NavigationType, controller, identifier, cssClass,
                 animated);
}
