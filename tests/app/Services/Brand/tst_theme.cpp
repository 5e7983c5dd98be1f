/*
 * Checks the style rules in Theme by theming real controls through BrandService and reading their
 * properties back. Before each test or data row, init writes a small brand to a fresh bundle and
 * loads it; cleanup drops both and resets the shared appearance. In most tests a row gives an
 * identifier, a class and the look expected from them. Rules stack: the one for the kind of
 * control runs first, then class and identifier rules replace just what they set, so a row often
 * mixes values from several rules.
 */
#include "Services/Brand/BrandService.h"
#include "Services/Brand/Theme.h"

#include "support/FixtureBundle.h"

#include "kit/ui/Appearance.h"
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
#include "kit/ui/ViewController.h"

#include <QFontInfo>
#include <QTest>

using kit::ControlState;

namespace {

QByteArray json(const char* text) {
    return QByteArray(text).replace('\'', '"');
}

// The test brand: opaque red and green, Lato, the first icon font with an offset of 2.
const QByteArray kBrand =
    json("{'theme': {'primary_color_css': '#ff0000', 'secondary_color_css': '#00ff00', "
         "'text_font_name': 'Lato-Regular', 'text_bold_font_name': 'Lato-Bold', "
         "'icon_font_name': 'vl-icons-1'}}");
// The offset adds to every size asked of the icon font, so rows naming vl-icons-1 expect 2 more
// than was asked for: the global bar item font asks for 21 and comes out at 23. Lato has no entry
// and keeps its sizes.
const QByteArray kFonts = json("{'vl-icons-1': 2}");

// Sets the alpha outright and does not multiply it with one already there, so the colour passed in
// should be opaque.
QColor faded(const QColor& color, qreal alpha) {
    QColor c = color;
    c.setAlphaF(alpha);
    return c;
}

QString nameOf(const QFont& font) {
    return kit::FontRegistry::shared().postScriptName(font).value_or(QString());
}

// One corner pixel stands for the whole image, which works because these backgrounds are a single
// colour. A missing image gives an invalid colour, matching the tables' mark for none. fromRgba is
// needed because building a QColor straight from the pixel value would drop its alpha.
QColor pixel(const std::optional<QImage>& image) {
    return image ? QColor::fromRgba(image->pixel(0, 0)) : QColor();
}

/// Font and colours compare by value; a colour with alpha compares within rounding.
bool sameColor(const QColor& a, const QColor& b) {
    // Validity is compared first because an invalid QColor reads as opaque black and would
    // otherwise match it. The tolerance of 1 is for alphas that fall between two byte values: 0.3
    // of 255 is 76.5, which may be stored as 76 or 77.
    return a.isValid() == b.isValid() && std::abs(a.red() - b.red()) <= 1 &&
           std::abs(a.green() - b.green()) <= 1 && std::abs(a.blue() - b.blue()) <= 1 &&
           std::abs(a.alpha() - b.alpha()) <= 1;
}

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT
private:
    // Declared before the service, so it would also be destroyed after it if cleanup did not run.
    std::unique_ptr<FixtureBundle> m_bundle;
    std::unique_ptr<BrandService> m_service;

private slots:
    void init() {
        m_bundle = std::make_unique<FixtureBundle>();
        m_bundle->copyBuiltIn(QStringLiteral("fonts"));
        // Both files must be written before loadConfig below, which is what reads them.
        m_bundle->write(QStringLiteral("customer.json"), kBrand);
        m_bundle->write(QStringLiteral("fonts.json"), kFonts);
        m_service = std::make_unique<BrandService>();
        m_service->loadConfig();
    }
    void cleanup() {
        // The service goes first, while the files it was loaded from are still in place.
        m_service.reset();
        m_bundle.reset();
        kit::Appearance::reset();
    }

    void tablesHoldEveryRule() {
        const Theme theme(*m_service);
        // The counts are exact, so adding or removing a rule means changing the number here as
        // well. They also show a rule lost because two share one selector.
        QCOMPARE(theme.buttonThemes.size(), 11);
        QCOMPARE(theme.labelThemes.size(), 27);
        QCOMPARE(theme.textFieldThemes.size(), 2);
        QCOMPARE(theme.navigationThemes.size(), 3);
        QCOMPARE(theme.barButtonItemThemes.size(), 2);
        QCOMPARE(theme.textNodeThemes.size(), 7);
        // A bar item without a class must match no rule, so that it keeps the font from the global
        // look. The bar item table below has a row for that.
        QVERIFY(!theme.barButtonItemThemes.contains(QStringLiteral("UIBarButtonItem")));
    }

    void buttonRules_data() {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("clazz");
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("size");
        QTest::addColumn<QColor>("title");            // normal state
        QTest::addColumn<QColor>("titleHighlighted"); // invalid: none of its own
        QTest::addColumn<QColor>("background");       // invalid: no image
        QTest::addColumn<QColor>("backgroundDisabled");
        // A default QColor is invalid, which tells "no image" apart from a transparent image.
        const QColor none;
        const QColor white(Qt::white), red(Qt::red), green(Qt::green);
        const QColor grey(0xb5, 0xb5, 0xb5), skip(0xe3, 0xe8, 0xea);
        // With no identifier and no class only the UIButton rule runs. Its white title and size 20
        // are the base that the rows below change.
        QTest::newRow("view kind") << ""
                                   << ""
                                   << "Lato-Regular" << 20 << white << none << none << none;
        // The class adds backgrounds and leaves the font and title alone. The disabled image is
        // the same colour at an alpha of 0.3.
        QTest::newRow(".primary") << ""
                                  << "primary"
                                  << "Lato-Regular" << 20 << white << none << red
                                  << faded(red, 0.3);
        QTest::newRow(".secondary")
            << ""
            << "secondary"
            << "Lato-Regular" << 20 << white << none << green << faded(green, 0.3);
        QTest::newRow(".generic") << ""
                                  << "generic"
                                  << "Lato-Regular" << 20 << white << none << grey
                                  << faded(grey, 0.3);
        // The class swaps in the icon font and gives the highlighted title its own colour, the
        // white at 0.6. The size of 29 is 27 plus the offset of 2.
        QTest::newRow(".icon") << ""
                               << "icon"
                               << "vl-icons-1" << 29 << white << faded(white, 0.6) << none << none;
        QTest::newRow(".icon_small")
            << ""
            << "icon_small"
            << "vl-icons-1" << 23 << white << faded(white, 0.6) << none << none;
        QTest::newRow(".audio_small")
            << ""
            << "audio_small"
            << "vl-icons-1" << 46 << white << faded(white, 0.6) << none << none;
        QTest::newRow(".audio_large with offset")
            << ""
            << "audio_large"
            << "vl-icons-1" << 62 << white << faded(white, 0.6) << none << none;
        // Transparent is a valid colour with alpha 0, so this row expects a normal image that
        // shows nothing, and no disabled image at all.
        QTest::newRow(".loading") << ""
                                  << "loading"
                                  << "Lato-Regular" << 20 << white << none
                                  << QColor(Qt::transparent) << none;
        QTest::newRow(".video_play") << ""
                                     << "video_play"
                                     << "vl-icons-1" << 25 << white << none << none << none;
        // Both rules run, the class first. The identifier then replaces the green background and
        // its disabled image, the title colour and the size, which drops from 20 to 17.
        QTest::newRow("#welcome_skip over .secondary")
            << "welcome_skip"
            << "secondary"
            << "Lato-Regular" << 17 << QColor(0x33, 0x33, 0x33) << none << skip << faded(skip, 0.3);
    }
    void buttonRules() {
        QFETCH(QString, identifier);
        QFETCH(QString, clazz);
        QFETCH(QString, font);
        QFETCH(int, size);
        QFETCH(QColor, title);
        QFETCH(QColor, titleHighlighted);
        QFETCH(QColor, background);
        QFETCH(QColor, backgroundDisabled);
        kit::Button button(QStringLiteral("Go"));
        // The names are passed bare; the # and . of the row labels are not part of them.
        m_service->themeButton(&button, identifier, clazz);
        // What the view-kind rule sets for every button.
        QCOMPARE(button.cornerRadius(), 4.0);
        QVERIFY(button.clipsToBounds());
        QVERIFY(!button.adjustsImageWhenHighlighted() && !button.adjustsImageWhenDisabled());
        QCOMPARE(nameOf(button.titleFont()), font);
        QCOMPARE(QFontInfo(button.titleFont()).pixelSize(), size);
        QCOMPARE(button.titleColor(ControlState::Normal), title);
        // Compares only whether a highlighted colour exists, with a missing one turned into an
        // invalid colour. The optional is then dereferenced just for rows that expect one.
        QCOMPARE(button.titleColor(ControlState::Highlighted).value_or(QColor()).isValid(),
                 titleHighlighted.isValid());
        if (titleHighlighted.isValid())
            QVERIFY(sameColor(*button.titleColor(ControlState::Highlighted), titleHighlighted));
        QVERIFY(sameColor(pixel(button.backgroundImage(ControlState::Normal)), background));
        QVERIFY(
            sameColor(pixel(button.backgroundImage(ControlState::Disabled)), backgroundDisabled));
        // The highlighted image is the background at 0.6. The check needs both a normal and a
        // disabled background, which leaves out the .loading row with its transparent image.
        if (background.isValid() && backgroundDisabled.isValid())
            QVERIFY(sameColor(pixel(button.backgroundImage(ControlState::Highlighted)),
                              faded(background, 0.6)));
        // The border and the label colour are each checked for one class only, so they have no
        // column in the table.
        if (clazz == QLatin1String("loading"))
            QCOMPARE(button.borderColor(), QColor(0x33, 0x33, 0x33));
        if (clazz == QLatin1String("video_play"))
            QCOMPARE(button.titleLabelTextColor(), QColor(Qt::white));
        // The painted button shows the normal background and clips its corners.
        if (background.isValid() && background.alpha() == 255) {
            // At this size the pixel at (60, 3) is halfway across and near the top edge, away from
            // the corners and above the text. The pixel at (0, 0) lies outside the corner arc of
            // radius 4 and so must not show the background. grab paints the button without it
            // being shown.
            button.resize(120, 44);
            const QImage shot = button.grab().toImage();
            QCOMPARE(QColor(shot.pixel(60, 3)), background);
            QVERIFY(QColor(shot.pixel(0, 0)) != background);
        }
    }

    void labelRules_data() {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("clazz");
        QTest::addColumn<QString>("font"); // empty: the system font
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QColor>("color");
        const QColor text(0x33, 0x33, 0x33), white(Qt::white);
        QTest::newRow("view kind") << ""
                                   << ""
                                   << "Lato-Regular" << 15 << false << text;
        // Only the face changes; the size of 15 and the dark grey still come from the rule for
        // every label.
        QTest::newRow(".title bold of the text font") << ""
                                                      << "title"
                                                      << "Lato-Bold" << 15 << true << text;
        QTest::newRow(".large_title") << ""
                                      << "large_title"
                                      << "Lato-Regular" << 25 << false << text;
        QTest::newRow(".transparent_icon") << ""
                                           << "transparent_icon"
                                           << "vl-icons-1" << 25 << false << white;
        // The primary colour at an alpha of 0.6, so this row follows the brand, unlike the fixed
        // colours around it.
        QTest::newRow(".dock_text_selected")
            << ""
            << "dock_text_selected"
            << "Lato-Regular" << 15 << false << faded(Qt::red, 0.6);
        // The class rule first makes the label bold at 15. The identifier then sets a whole new
        // font, so the result is regular at 17 and no trace of the bold remains.
        QTest::newRow("#essentials_detail_routine_title over .title")
            << "essentials_detail_routine_title"
            << "title"
            << "Lato-Regular" << 17 << false << QColor(0x3f, 0x3f, 0x3f);
        // An identifier without a class still runs after the UILabel rule. The size is 23 plus the
        // icon offset of 2.
        QTest::newRow("#essentials_detail_guide_icon")
            << "essentials_detail_guide_icon"
            << ""
            << "vl-icons-1" << 25 << false << QColor(0x99, 0x99, 0x99);
        // The text font has no offset, so 60 is the rule's own size.
        QTest::newRow("#audio_track_time") << "audio_track_time"
                                           << ""
                                           << "Lato-Regular" << 60 << false << white;
        // The font column stays empty because the system font depends on the machine and has no
        // fixed name to list.
        QTest::newRow("#pellum_icon_text fixed system font") << "pellum_icon_text"
                                                             << ""
                                                             << "" << 15 << false << white;
        // The fixed ultra-light face, through the bundle's stand-in for it.
        QTest::newRow("#pellum_heading ultra-light 30")
            << "pellum_heading"
            << ""
            << "Lato-Thin" << 30 << false << QColor(0x89, 0x6e, 0xc7);
        QTest::newRow("#pellum_subheading ultra-light 17")
            << "pellum_subheading"
            << ""
            << "Lato-Thin" << 17 << false << QColor(0x33, 0x33, 0x33);
    }
    void labelRules() {
        QFETCH(QString, identifier);
        QFETCH(QString, clazz);
        QFETCH(QString, font);
        QFETCH(int, size);
        QFETCH(bool, bold);
        QFETCH(QColor, color);
        kit::Label label(QStringLiteral("Label"));
        m_service->themeLabel(&label, identifier, clazz);
        // The system font is checked by family against what the registry gives on this machine;
        // other fonts are checked by their exact face.
        if (font.isEmpty())
            QCOMPARE(label.font().family(), kit::FontRegistry::systemFont(15).family());
        else
            QCOMPARE(nameOf(label.font()), font);
        // QFontInfo reports the font really in use, so a face that failed to load shows up here
        // and not just in the name.
        QCOMPARE(QFontInfo(label.font()).pixelSize(), size);
        QCOMPARE(QFontInfo(label.font()).bold(), bold);
        QVERIFY(sameColor(label.textColor(), color));
    }

    void textFieldRules() {
        kit::TextField plain;
        // No names are given, so these are the values that every text field starts from.
        m_service->themeTextField(&plain);
        QCOMPARE(plain.tintColor(), QColor(Qt::red));
        QVERIFY(plain.clipsToBounds());
        QCOMPARE(plain.cornerRadius(), 4.0);
        QCOMPARE(nameOf(plain.font()), QStringLiteral("Lato-Regular"));
        QCOMPARE(QFontInfo(plain.font()).pixelSize(), 15);
        QCOMPARE(plain.backgroundColor(), QColor(0xf9, 0xf9, 0xf9));
        QCOMPARE(plain.borderColor(), QColor(0xbf, 0xbf, 0xbf));
        QCOMPARE(plain.borderWidth(), 1.0);

        kit::TextField code;
        // The identifier rule runs after the UITextField rule and replaces its values: the radius
        // goes from 4 to 11, the size from 15 to 42 and the border from 1 to 2.
        m_service->themeTextField(&code, QStringLiteral("pellum_code"));
        QCOMPARE(code.cornerRadius(), 11.0);
        QCOMPARE(QFontInfo(code.font()).pixelSize(), 42);
        QCOMPARE(code.backgroundColor(), QColor(Qt::transparent));
        QCOMPARE(code.borderColor(), QColor(Qt::white));
        QCOMPARE(code.borderWidth(), 2.0);
        QCOMPARE(code.textColor(), QColor(Qt::white));
        code.resize(200, 60);
        // The top row of pixels lies within the 2 wide border, and x = 100 is halfway along, clear
        // of the rounded corners. This shows that the border is painted, not just stored.
        QCOMPARE(QColor(code.grab().toImage().pixel(100, 0)), QColor(Qt::white));
    }

    void barButtonItemRules_data() {
        QTest::addColumn<QString>("clazz");
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("size");
        // The class asks for 27 and the icon offset brings it to 29.
        QTest::newRow(".icon") << "icon"
                               << "vl-icons-1" << 29;
        QTest::newRow(".text") << "text"
                               << "Lato-Regular" << 21;
        // No rule matches, so the font is the one applyBrand made global: 21 plus the offset of 2.
        QTest::newRow("no class keeps the global icon font") << ""
                                                             << "vl-icons-1" << 23;
    }
    void barButtonItemRules() {
        QFETCH(QString, clazz);
        QFETCH(QString, font);
        QFETCH(int, size);
        // The global look must be in place before the item is themed, as the row without a class
        // has no other source for its font.
        m_service->applyBrand();
        kit::BarButtonItem item(QStringLiteral("Item"));
        m_service->themeBarButtonItem(&item, {}, clazz);
        const auto attributes = item.titleTextAttributes(ControlState::Normal);
        // The font must be there before it is dereferenced below.
        QVERIFY(attributes.font);
        QCOMPARE(nameOf(*attributes.font), font);
        QCOMPARE(QFontInfo(*attributes.font).pixelSize(), size);
        // The rules set the font alone and leave the colour open.
        QVERIFY(!attributes.foregroundColor);
    }

    void textNodeRules() {
        kit::TextNode node;
        // The node has no text yet. Theming must leave it with neither text nor runs, since there
        // is nothing for attributes to cover.
        m_service->themeNode(&node, QStringLiteral("essentials_detail_header_title"));
        QVERIFY(node.attributedText().isEmpty());
        QVERIFY(node.attributedText().runs.isEmpty());

        // These attributes are there to be lost: if the rule merged its own into them, the
        // underline would still show below.
        kit::TextAttributes before;
        before.underline = true;
        before.foregroundColor = QColor(Qt::blue);
        node.setAttributedText(kit::AttributedString(QStringLiteral("Class title"), before));
        m_service->themeNode(&node, QStringLiteral("essentials_detail_header_title"));
        const auto& text = node.attributedText();
        QCOMPARE(text.string, QStringLiteral("Class title"));
        // One run must cover the whole text. "Class title" has 11 characters, so it starts at 0
        // and is 11 long.
        QCOMPARE(text.runs.size(), 1);
        QCOMPARE(text.runs[0].start, 0);
        QCOMPARE(text.runs[0].length, 11);
        const auto& attributes = text.runs[0].attributes;
        QCOMPARE(nameOf(*attributes.font), QStringLiteral("Lato-Regular"));
        QCOMPARE(QFontInfo(*attributes.font).pixelSize(), 19);
        QCOMPARE(attributes.foregroundColor, QColor(Qt::white));
        QVERIFY(!attributes.underline && !attributes.backgroundColor);

        // Theming the same node again must replace the first result, so the white Lato text turns
        // into the icon font in faded white.
        m_service->themeNode(&node,
                             QStringLiteral("essentials_detail_header_button_icon_highlighted"));
        QCOMPARE(nameOf(*node.attributedText().runs[0].attributes.font),
                 QStringLiteral("vl-icons-1"));
        QVERIFY(sameColor(*node.attributedText().runs[0].attributes.foregroundColor,
                          faded(Qt::white, 0.6)));
    }

    void navigationRules_data() {
        QTest::addColumn<QString>("clazz");
        // The bar style is kept as an int, a type that QTest can store and print without help.
        QTest::addColumn<int>("style");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<QColor>("titleColor");
        QTest::addColumn<bool>("translucent");
        QTest::addColumn<bool>("clearBackground");
        // The plain rule takes its tint from the brand's primary colour, while the two class rows
        // below use fixed white and black.
        QTest::newRow("view kind") << "" << int(kit::BarStyle::Default) << QColor(Qt::red)
                                   << QColor(0x33, 0x33, 0x33) << false << false;
        QTest::newRow(".transparent") << "transparent" << int(kit::BarStyle::BlackTranslucent)
                                      << QColor(Qt::white) << QColor(Qt::white) << true << true;
        // Unlike .transparent, this class keeps the default bar style and still ends up
        // translucent with a clear background.
        QTest::newRow(".black") << "black" << int(kit::BarStyle::Default) << QColor(Qt::black)
                                << QColor(Qt::black) << true << true;
    }
    void navigationRules() {
        QFETCH(QString, clazz);
        QFETCH(int, style);
        QFETCH(QColor, tint);
        QFETCH(QColor, titleColor);
        QFETCH(bool, translucent);
        QFETCH(bool, clearBackground);
        kit::NavigationController controller(new kit::ViewController);
        // The bar is hidden first, so finding it visible later shows that theming brought it back.
        controller.setNavigationBarHidden(true, false);
        kit::NavigationBar* bar = controller.navigationBar();
        // A blue background from before must not survive: the plain rule removes the image, and
        // the two classes put a clear one in its place.
        bar->setBackgroundImage(kit::ColorImage::image(Qt::blue));
        // What an earlier theming left on the title does not survive the view-kind rule.
        bar->setTitleTextAttributes(
            {QFont(QStringLiteral("DejaVu Serif"), 30), Qt::green, Qt::yellow, true});
        // The item needs a title of its own, or emptying it could not be told from leaving it
        // alone.
        auto* back = new kit::BarButtonItem;
        back->setTitle(QStringLiteral("Back"));
        controller.navigationItem()->setBackBarButtonItem(back);
        m_service->themeNavigation(&controller, false, {}, clazz);
        // The see-through rules empty the controller's own back item; the view-kind rule
        // leaves it.
        QCOMPARE(back->title(), clearBackground ? QString() : QStringLiteral("Back"));
        QVERIFY(!controller.isNavigationBarHidden());
        QCOMPARE(controller.toolbar()->palette().color(QPalette::Window), QColor(Qt::transparent));
        QCOMPARE(int(bar->barStyle()), style);
        QCOMPARE(bar->tintColor(), tint);
        QCOMPARE(bar->isTranslucent(), translucent);
        // The shadow must be set to an empty image, which is not the same as unset: the optional
        // has to hold a value, and that value has to be a null image.
        QVERIFY(bar->shadowImage() && bar->shadowImage()->isNull());
        QCOMPARE(nameOf(*bar->titleTextAttributes().font), QStringLiteral("Lato-Regular"));
        QCOMPARE(QFontInfo(*bar->titleTextAttributes().font).pixelSize(), 21);
        QCOMPARE(bar->titleTextAttributes().foregroundColor, titleColor);
        // The yellow background and the underline set above must be gone, so the title attributes
        // are replaced as a whole and not merged.
        QVERIFY(!bar->titleTextAttributes().backgroundColor);
        QVERIFY(!bar->titleTextAttributes().underline);
        // The two cases differ in kind: a clear bar has an image whose pixels are transparent, a
        // plain one has no image at all.
        if (clearBackground)
            QCOMPARE(qAlpha(bar->backgroundImage()->pixel(0, 0)), 0);
        else
            QVERIFY(!bar->backgroundImage());
    }

    void missingBrandLeavesPropertiesAsTheyWere() {
        // The brand is removed after loading, so the sheet of rules stays and still runs. Parts
        // that need a brand font or colour are skipped, and the fixed parts still apply.
        m_service->setBrand(nullptr);
        kit::Label label(QStringLiteral("x"));
        // Taken before theming, so the comparison shows that a missing font leaves the old one and
        // does not reset it.
        const QFont before = label.font();
        m_service->themeLabel(&label, {}, QStringLiteral("dock_text"));
        QCOMPARE(label.font(), before);
        QCOMPARE(label.textColor(), QColor(0x33, 0x33, 0x33)); // the fixed colour still applies
        kit::Button button;
        m_service->themeButton(&button, {}, QStringLiteral("primary"));
        // With no primary colour there is nothing to make the image from, so none is set. The
        // corner radius is a fixed value and still arrives.
        QVERIFY(!button.backgroundImage(ControlState::Normal));
        QCOMPARE(button.cornerRadius(), 4.0);
    }
};

// Painting widgets and loading fonts need the GUI application that this macro sets up.
QTEST_MAIN(ThemeTest)
#include "tst_theme.moc"
