/*
 * Builds the style sheet: for each kind of view, a table from selector text to a rule that sets
 * fonts, colours and shapes on one view. The constructor fills the tables once and reads no brand
 * while doing so; the rules ask the brand service for fonts and colours each time they run, so the
 * service must outlive them. The service runs general selectors before specific ones, which lets a
 * specific rule set only what differs. Many rules leave a property as it is when the brand has no
 * font or colour for it.
 */
#include "Services/Brand/Theme.h"

#include "Services/Brand/BrandService.h"

#include "kit/core/CssColor.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/ColorImage.h"
#include "kit/ui/FontRegistry.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextNode.h"

namespace {

using kit::ControlState;
using OptionalFont = std::optional<QFont>;
using OptionalColor = std::optional<QColor>;

// A text that cannot be read as a colour gives black, so callers get a plain colour and need no
// check.
QColor css(const char* text) {
    return kit::CssColor::read(QLatin1String(text)).value_or(Qt::black);
}

const QColor kWhite = Qt::white;
const QColor kBlack = Qt::black;
const QColor kClear = Qt::transparent;

// Sets the opacity and does not multiply it: a colour already at 0.5 comes out at 0.6 when 0.6 is
// asked for. A missing colour stays missing, so brand colours can be passed straight through.
OptionalColor withAlpha(const OptionalColor& color, qreal alpha) {
    if (!color)
        return std::nullopt;
    QColor faded = *color;
    faded.setAlphaF(alpha);
    return faded;
}

/// Background images for the normal, highlighted and disabled states: the colour, then at
/// 60 % and 30 % opacity. No images for a missing colour.
void setBackgrounds(kit::Button& button, const OptionalColor& color) {
    // Leaves the images already on the button in place. It also makes the dereferences of
    // withAlpha below valid, since that returns nothing only for a missing colour.
    if (!color)
        return;
    button.setBackgroundImage(kit::ColorImage::image(*color), ControlState::Normal);
    button.setBackgroundImage(kit::ColorImage::image(*withAlpha(color, 0.6)),
                              ControlState::Highlighted);
    button.setBackgroundImage(kit::ColorImage::image(*withAlpha(color, 0.3)),
                              ControlState::Disabled);
}

// Without a font the button keeps the one it has, for instance from the more general rule that ran
// before.
void setTitleFont(kit::Button& button, const OptionalFont& font) {
    if (font)
        button.setTitleFont(*font);
}

/// The icon button look: the icon font at `size`, white titles fading with the state.
void styleIconButton(kit::Button& button, const OptionalFont& font) {
    setTitleFont(button, font);
    button.setTitleColor(kWhite, ControlState::Normal);
    // The steps of 0.6 and 0.3 match those of the background images, so titles and backgrounds
    // fade alike.
    button.setTitleColor(withAlpha(kWhite, 0.6), ControlState::Highlighted);
    button.setTitleColor(withAlpha(kWhite, 0.3), ControlState::Disabled);
}

// Font and colour are applied independently, and a missing one leaves the label's own value.
// Leaving out the colour argument styles the font alone.
void styleLabel(kit::Label& label, const OptionalFont& font, const OptionalColor& color = {}) {
    if (font)
        label.setFont(*font);
    if (color)
        label.setTextColor(*color);
}

} // namespace

// Only the reference is kept; the tables are filled here once and hold rules, not finished fonts
// or colours.
Theme::Theme(BrandService& service) : m_service(service) {
    buildThemes();
}

void Theme::buildThemes() {
    buildButtonThemes();
    buildLabelThemes();
    buildTextFieldThemes();
    buildNavigationThemes();
    buildBarButtonItemThemes();
    buildTextNodeThemes();
}

void Theme::buildButtonThemes() {
    // The rules capture this name by reference. As it is itself a reference, they refer to the
    // service and stay valid after this method returns. The other builders rely on the same thing.
    BrandService& s = m_service;
    using Rule = ThemeRule<kit::Button>;
    // The key must equal BrandService::ButtonType, the first selector of the chain. This rule
    // therefore runs for each themed button, before the class and identifier rules.
    buttonThemes.insert(QStringLiteral("UIButton"), Rule([&s](kit::Button& b) {
                            b.setAdjustsImageWhenHighlighted(false);
                            b.setAdjustsImageWhenDisabled(false);
                            // Clipping is what makes the rounded corners below cut the background
                            // images as well.
                            b.setClipsToBounds(true);
                            b.setCornerRadius(4);
                            b.setTitleColor(kWhite, ControlState::Normal);
                            // Sizes in this sheet are given before the font's offset: with an
                            // offset of 2 for the text font, this title comes out at 22 points.
                            setTitleFont(b, s.textFontForSize(20));
                        }));
    buttonThemes.insert(QStringLiteral(".primary"),
                        Rule([&s](kit::Button& b) { setBackgrounds(b, s.primaryColor()); }));
    buttonThemes.insert(QStringLiteral(".secondary"),
                        Rule([&s](kit::Button& b) { setBackgrounds(b, s.secondaryColor()); }));
    // Uses a fixed grey and no service, so it looks the same with or without a brand.
    buttonThemes.insert(QStringLiteral(".generic"),
                        Rule([](kit::Button& b) { setBackgrounds(b, css("#b5b5b5")); }));
    // Four selectors share one look and differ only in the size of the icon font.
    const std::pair<const char*, int> iconClasses[] = {
        {".icon", 27}, {".icon_small", 21}, {".audio_small", 44}, {".audio_large", 60}};
    for (const auto& [selector, size] : iconClasses)
        buttonThemes.insert(QLatin1String(selector), Rule([&s, size = size](kit::Button& b) {
                                // The size was copied into the rule because the loop variable is
                                // gone by the time the rule runs, while the font is looked up
                                // afresh on each run.
                                styleIconButton(b, s.iconFontForSize(size));
                            }));
    buttonThemes.insert(QStringLiteral(".loading"), Rule([](kit::Button& b) {
                            b.setBackgroundImage(kit::ColorImage::image(kClear),
                                                 ControlState::Normal);
                            b.setBorderColor(css("#333"));
                        }));
    buttonThemes.insert(QStringLiteral(".video_play"), Rule([&s](kit::Button& b) {
                            setTitleFont(b, s.iconFontForSize(23));
                            // Colours the title label itself, where the other button rules give a
                            // title colour for a control state.
                            b.setTitleLabelTextColor(kWhite);
                        }));
    buttonThemes.insert(QStringLiteral("#welcome_skip"), Rule([&s](kit::Button& b) {
                            // Identifier rules come after the type rule in the chain, so these 17
                            // points replace the 20 set for UIButton.
                            setTitleFont(b, s.textFontForSize(17));
                            b.setTitleColor(css("#333333"), ControlState::Normal);
                            setBackgrounds(b, css("e3e8ea"));
                        }));
}

void Theme::buildLabelThemes() {
    BrandService& s = m_service;
    using Rule = ThemeRule<kit::Label>;
    // Chooses which of the brand's fonts an entry uses; the lookup itself waits until the rule
    // runs.
    enum class Font { Text, Icon };
    struct Entry {
        const char* selector;
        Font font;
        int size;
        // A function and not a value, so that an entry can ask for the brand's primary colour at
        // each run. A result of nothing leaves the label's colour alone.
        std::function<OptionalColor()> color;
    };
    const auto fixed = [](const QColor& color) {
        // Captures the colour by copy, because the returned function lives on in the table after
        // the argument is gone.
        return [color]() -> OptionalColor { return color; };
    };
    // For entries that change only the font: .large_title gets 25 points and keeps the #333333
    // that the UILabel rule gave it.
    const auto unchanged = []() -> OptionalColor { return std::nullopt; };
    const auto primary = [&s]() { return s.primaryColor(); };
    // The fading is computed on each run too, so it follows the current brand; without a primary
    // colour it gives nothing and the label keeps its colour.
    const auto primaryFaded = [&s]() { return withAlpha(s.primaryColor(), 0.6); };
    const QColor grey = css("#999999");
    const QColor dark = css("#3f3f3f");
    // Can be dereferenced unchecked, since the colour passed in is always present.
    const QColor fadedWhite = *withAlpha(kWhite, 0.6);
    // The order of the entries does not matter, as the selector chain decides the order of
    // running. Selectors must be unique within the table, because inserting the same key again
    // replaces the earlier rule.
    const Entry entries[] = {
        {"UILabel", Font::Text, 15, fixed(css("#333333"))},
        {".large_title", Font::Text, 25, unchanged},
        {".transparent", Font::Text, 19, fixed(kWhite)},
        {".transparent_icon", Font::Icon, 23, fixed(kWhite)},
        {".transparent_highlighted", Font::Text, 19, fixed(fadedWhite)},
        {".transparent_icon_highlighted", Font::Icon, 23, fixed(fadedWhite)},
        {".dock_icon", Font::Icon, 25, primary},
        {".dock_text", Font::Text, 15, primary},
        {".dock_icon_selected", Font::Icon, 25, primaryFaded},
        {".dock_text_selected", Font::Text, 15, primaryFaded},
        {"#essentials_detail_loading_message", Font::Text, 20, fixed(kWhite)},
        {"#essentials_detail_routine_title", Font::Text, 17, fixed(dark)},
        {"#essentials_detail_routine_duration", Font::Text, 15, fixed(grey)},
        {"#essentials_detail_routine_track", Font::Text, 17, fixed(grey)},
        {"#essentials_detail_guide_icon", Font::Icon, 23, fixed(grey)},
        {"#essentials_detail_guide_title", Font::Text, 17, fixed(dark)},
        {"#essentials_exercise_header_title", Font::Text, 19, fixed(kWhite)},
        {"#essentials_exercise_header_track", Font::Text, 15, fixed(kWhite)},
        {"#playlist_position", Font::Text, 21, fixed(kWhite)},
        {"#playlist_title", Font::Text, 17, fixed(kWhite)},
        {"#playlist_duration", Font::Text, 15, fixed(kWhite)},
        {"#audio_track_title", Font::Text, 24, fixed(kWhite)},
        {"#audio_track_time", Font::Text, 60, fixed(kWhite)},
    };
    for (const auto& entry : entries) {
        // The rule copies the entry's font kind, size and colour function, since the array ends
        // with this method.
        labelThemes.insert(
            QLatin1String(entry.selector), Rule([&s, font = entry.font, size = entry.size,
                                                 color = entry.color](kit::Label& label) {
                // For .dock_icon this sets the icon font at 25 points and the primary colour, over
                // the 15 point text font and #333333 of the UILabel rule. If the brand has
                // neither, those earlier values remain.
                styleLabel(label,
                           font == Font::Text ? s.textFontForSize(size) : s.iconFontForSize(size),
                           color());
            }));
    }
    labelThemes.insert(QStringLiteral(".title"), Rule([&s](kit::Label& label) {
                           // The bold face is derived from the normal text font and not taken from
                           // the theme's own bold font name. The colour stays that of the UILabel
                           // rule.
                           const auto text = s.textFontForSize(15);
                           if (text)
                               label.setFont(kit::FontRegistry::boldFont(*text));
                       }));
    // Fixed fonts: neither the brand's fonts nor the offsets apply.
    labelThemes.insert(QStringLiteral("#pellum_icon_text"), Rule([](kit::Label& label) {
                           styleLabel(label, kit::FontRegistry::systemFont(15), kWhite);
                       }));
    // If the registry has no font of this name, the label keeps its font and still takes the
    // colour; the same holds for the subheading below.
    labelThemes.insert(QStringLiteral("#pellum_heading"), Rule([](kit::Label& label) {
                           styleLabel(label,
                                      kit::FontRegistry::shared().font(
                                          QStringLiteral("HelveticaNeue-UltraLight"), 30),
                                      css("#896EC7"));
                       }));
    labelThemes.insert(QStringLiteral("#pellum_subheading"), Rule([](kit::Label& label) {
                           styleLabel(label,
                                      kit::FontRegistry::shared().font(
                                          QStringLiteral("HelveticaNeue-UltraLight"), 17),
                                      css("#333333"));
                       }));
}

void Theme::buildTextFieldThemes() {
    BrandService& s = m_service;
    using Rule = ThemeRule<kit::TextField>;
    textFieldThemes.insert(QStringLiteral("UITextField"), Rule([&s](kit::TextField& field) {
                               // Without a primary colour the field keeps its tint, and without a
                               // font, its font. The remaining settings do not depend on the
                               // brand.
                               if (const auto primary = s.primaryColor())
                                   field.setTintColor(primary);
                               field.setClipsToBounds(true);
                               field.setCornerRadius(4);
                               if (const auto font = s.textFontForSize(15))
                                   field.setFont(*font);
                               field.setBackgroundColor(css("#f9f9f9"));
                               field.setBorderColor(css("#bfbfbf"));
                               field.setBorderWidth(1);
                           }));
    // Runs after the UITextField rule and overrides it: corner radius 11 instead of 4, border
    // width 2 instead of 1, a font size of 42 instead of 15, and a clear background. The text
    // colour is set only here, so other fields keep theirs.
    textFieldThemes.insert(QStringLiteral("#pellum_code"), Rule([&s](kit::TextField& field) {
                               if (const auto primary = s.primaryColor())
                                   field.setTintColor(primary);
                               field.setClipsToBounds(true);
                               field.setCornerRadius(11);
                               if (const auto font = s.textFontForSize(42))
                                   field.setFont(*font);
                               field.setBackgroundColor(kClear);
                               field.setBorderColor(kWhite);
                               field.setBorderWidth(2);
                               field.setTextColor(kWhite);
                           }));
}

void Theme::buildNavigationThemes() {
    BrandService& s = m_service;
    using Rule = ThemeRule<kit::NavigationController, bool>;
    // Sets up the opaque bar, and runs before the class rules below, which turn parts of it
    // see-through again.
    navigationThemes.insert(QStringLiteral("UINavigationController"),
                            Rule([&s](kit::NavigationController& controller, bool animated) {
                                // Theming a controller also shows its bar if it was hidden; this
                                // is the one place where the animated flag is used.
                                controller.setNavigationBarHidden(false, animated);
                                if (QWidget* toolbar = controller.toolbar()) {
                                    QPalette palette = toolbar->palette();
                                    palette.setColor(QPalette::Window, kClear);
                                    toolbar->setPalette(palette);
                                }
                                kit::NavigationBar* bar = controller.navigationBar();
                                // The toolbar has been handled by now, so a controller without a
                                // navigation bar still gets that part.
                                if (!bar)
                                    return;
                                bar->setBarStyle(kit::BarStyle::Default);
                                if (const auto primary = s.primaryColor())
                                    bar->setTintColor(primary);
                                bar->setShadowImage(QImage());
                                bar->setTranslucent(false);
                                // Removes the image that an earlier see-through theming may have
                                // left on the bar, which would otherwise remain when the same
                                // controller is themed as opaque.
                                bar->setBackgroundImage(std::nullopt);
                                // Exactly these attributes: nothing of an earlier
                                // theming (another brand's font) stays.
                                kit::TextAttributes title;
                                if (const auto font = s.textFontForSize(21))
                                    title.font = font;
                                title.foregroundColor = css("#333333");
                                bar->setTitleTextAttributes(title);
                            }));
    // The see-through bars: a clear background, no hairline, and the tint and title colour
    // given; the bar style tells the status bar which text colour suits.
    const auto seeThrough = [](const QColor& color, kit::BarStyle style) {
        // Colour and bar style are copied into the rule, which outlives this call. The flag has no
        // name because nothing here is animated.
        return Rule([color, style](kit::NavigationController& controller, bool) {
            if (kit::NavigationBar* bar = controller.navigationBar()) {
                bar->setBackgroundImage(kit::ColorImage::image(kClear));
                bar->setShadowImage(QImage());
                bar->setTranslucent(true);
                bar->setTintColor(color);
                // Starts from the attributes the bar already has, so the title font set by the
                // type rule survives and only the colour changes.
                kit::TextAttributes title = bar->titleTextAttributes();
                title.foregroundColor = color;
                bar->setTitleTextAttributes(title);
                bar->setBarStyle(style);
            }
            // Done even when there is no bar: the back item belongs to the controller's navigation
            // item and is blanked on its own.
            if (kit::BarButtonItem* back = controller.navigationItem()->backBarButtonItem())
                back->setTitle(QString());
        });
    };
    navigationThemes.insert(QStringLiteral(".transparent"),
                            seeThrough(kWhite, kit::BarStyle::BlackTranslucent));
    // Differs from .transparent only in colour and bar style. Tint and title end up black, in
    // place of the primary colour and #333333 from the type rule.
    navigationThemes.insert(QStringLiteral(".black"), seeThrough(kBlack, kit::BarStyle::Default));
}

void Theme::buildBarButtonItemThemes() {
    BrandService& s = m_service;
    using Rule = ThemeRule<kit::BarButtonItem>;
    // Sets attributes that carry a font and no colour. Without a font it returns early, so the
    // item is not given empty attributes.
    const auto fontAlone = [](kit::BarButtonItem& item, const OptionalFont& font) {
        if (!font)
            return;
        kit::TextAttributes attributes;
        attributes.font = font;
        item.setTitleTextAttributes(attributes, ControlState::Normal);
    };
    // This table has no rule for the type itself, so an item themed without one of these two
    // classes is left as it is.
    barButtonItemThemes.insert(
        QStringLiteral(".icon"),
        Rule([&s, fontAlone](kit::BarButtonItem& i) { fontAlone(i, s.iconFontForSize(27)); }));
    // 21 points is also the size of the navigation bar's title, so text items and title match as
    // long as both use the text font.
    barButtonItemThemes.insert(
        QStringLiteral(".text"),
        Rule([&s, fontAlone](kit::BarButtonItem& i) { fontAlone(i, s.textFontForSize(21)); }));
}

void Theme::buildTextNodeThemes() {
    BrandService& s = m_service;
    using Rule = ThemeRule<kit::TextNode>;
    enum class Font { Text, Icon };
    struct Entry {
        const char* selector;
        Font font;
        int size;
        // A plain colour is enough here, unlike in the label table, because no entry depends on
        // the brand; it is worked out once when the table is built.
        QColor color;
    };
    const QColor fadedWhite = *withAlpha(kWhite, 0.6);
    const Entry entries[] = {
        {"#essentials_detail_routine_position", Font::Text, 21, css("#999999")},
        {"#essentials_detail_header_title", Font::Text, 19, kWhite},
        {"#essentials_detail_header_duration", Font::Text, 15, kWhite},
        {"#essentials_detail_header_button_text", Font::Text, 19, kWhite},
        {"#essentials_detail_header_button_icon", Font::Icon, 23, kWhite},
        {"#essentials_detail_header_button_text_highlighted", Font::Text, 19, fadedWhite},
        {"#essentials_detail_header_button_icon_highlighted", Font::Icon, 23, fadedWhite},
    };
    for (const auto& entry : entries) {
        // All keys are identifiers, so a text node themed with a class alone matches nothing.
        textNodeThemes.insert(
            QLatin1String(entry.selector),
            Rule([&s, font = entry.font, size = entry.size, color = entry.color](kit::TextNode& n) {
                // The rule captures the service but not this sheet, so applyFont has to stay a
                // static member.
                applyFont(font == Font::Text ? s.textFontForSize(size) : s.iconFontForSize(size),
                          color, &n);
            }));
    }
}

// Styles a node by replacing its whole text with a newly attributed one, since font and colour
// belong to the text and not to the node.
void Theme::applyFont(const OptionalFont& font, const OptionalColor& color, kit::TextNode* node) {
    // An empty text has nothing to carry the attributes, so the text must be set before the node
    // is themed.
    if (!node || node->attributedText().isEmpty())
        return;
    kit::TextAttributes attributes;
    // A missing font is passed on as missing: unlike a label, the node does not keep the font its
    // text had before.
    attributes.font = font;
    attributes.foregroundColor = color;
    // Only the plain characters are carried over; attributes that the old text had, on the whole
    // or on parts of it, are dropped.
    node->setAttributedText(kit::AttributedString(node->attributedText().string, attributes));
}
