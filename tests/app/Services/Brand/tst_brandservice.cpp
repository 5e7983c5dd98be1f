/*
 * Follows BrandService from its configuration files to themed controls. A BrandBundle puts fonts,
 * images, fonts.json and customer.json in place, loadConfig reads them, and the tests check the
 * fonts, colours, rule order and global look that result. The order matters: the bundle must exist
 * before loadConfig, and loadConfig must run before applyBrand has colours and fonts to hand on.
 * applyBrand writes to kit::Appearance, which outlives a single service, so it is reset after
 * every test.
 */
#include "Services/Brand/BrandService.h"
#include "Services/Brand/Theme.h"

#include "support/FixtureBundle.h"

#include "kit/ui/Appearance.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/FontRegistry.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextNode.h"

#include <QFontInfo>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

/// JSON written with single quotes, for readability.
QByteArray json(const char* text) {
    return QByteArray(text).replace('\'', '"');
}

// Only the primary colour varies. It is pasted between the quotes as it is, so callers pass a
// plain colour text such as #ff0000.
QByteArray brandJson(const char* primary) {
    return json("{'mobile_customer_id': 'studio', 'theme': {'primary_color_css': '") + primary +
           json("', 'secondary_color_css': '#00ff00', 'text_font_name': 'Lato-Regular', "
                "'text_bold_font_name': 'Lato-Bold', 'text_italic_font_name': 'Lato-Italic', "
                "'text_bolditalic_font_name': 'Lato-BoldItalic', "
                "'icon_font_name': 'vl-icons-1'}}");
}

/// A bundle with the real fonts and back arrows and a test brand.
struct BrandBundle : FixtureBundle {
    // With no arguments the bundle has no font offsets and a red brand. The fonts go in under
    // their real names because the tests ask for faces such as Lato-Regular.
    explicit BrandBundle(const QByteArray& fonts = "{}",
                         const QByteArray& brand = brandJson("#ff0000")) {
        copyBuiltIn(QStringLiteral("fonts"));
        copyBuiltIn(QStringLiteral("images"));
        write(QStringLiteral("fonts.json"), fonts);
        write(QStringLiteral("customer.json"), brand);
    }
};

// Turns the parsed optional into the shared pointer that setBrand takes. Data that does not map
// gives a null pointer, which stands for no brand.
std::shared_ptr<const Brand> brandFrom(const QByteArray& data) {
    auto brand = Brand::fromData(data);
    return brand ? std::make_shared<const Brand>(*brand) : nullptr;
}

// A missing font and a font without a PostScript name both give an empty string, so a comparison
// with a real name fails instead of reading an empty optional.
QString nameOf(const std::optional<QFont>& font) {
    return font ? kit::FontRegistry::shared().postScriptName(*font).value_or(QString()) : QString();
}

} // namespace

class BrandServiceTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this after each test and each data row, so a look applied by one can't leak into
    // the next.
    void cleanup() { kit::Appearance::reset(); }

    void fontsTakeTheirOffsets_data() {
        QTest::addColumn<QByteArray>("fonts");
        QTest::addColumn<int>("textSize");
        QTest::addColumn<int>("boldSize");
        QTest::newRow("none") << QByteArray("{}") << 15 << 15;
        // The offset is looked up by font name and added to the size asked for: 15 + 2 = 17 for
        // the regular face. The bold face has no entry here and stays at 15.
        QTest::newRow("plus two") << json("{'Lato-Regular': 2}") << 17 << 15;
        QTest::newRow("minus two") << json("{'Lato-Regular': -2, 'Lato-Bold': 1}") << 13 << 16;
        // A negative offset never wraps into a huge size: one point at the least.
        QTest::newRow("below zero") << json("{'Lato-Regular': -40}") << 1 << 15;
    }
    void fontsTakeTheirOffsets() {
        QFETCH(QByteArray, fonts);
        QFETCH(int, textSize);
        QFETCH(int, boldSize);
        BrandBundle bundle(fonts);
        BrandService service;
        service.loadConfig();
        const auto text = service.textFontForSize(15);
        // The name is compared first because a failed QCOMPARE leaves the function, so the
        // dereference below is reached only when there is a font.
        QCOMPARE(nameOf(text), QStringLiteral("Lato-Regular"));
        QCOMPARE(QFontInfo(*text).pixelSize(), textSize);
        const auto bold = service.boldTextFontForSize(15);
        QCOMPARE(nameOf(bold), QStringLiteral("Lato-Bold"));
        QCOMPARE(QFontInfo(*bold).pixelSize(), boldSize);
        QCOMPARE(nameOf(service.italicTextFontForSize(15)), QStringLiteral("Lato-Italic"));
        QCOMPARE(nameOf(service.boldItalicTextFontForSize(15)), QStringLiteral("Lato-BoldItalic"));
        QCOMPARE(nameOf(service.iconFontForSize(15)), QStringLiteral("vl-icons-1"));
        QCOMPARE(service.primaryColor(), QColor(Qt::red));
        QCOMPARE(service.secondaryColor(), QColor(Qt::green));
    }

    // One bad entry rejects the whole file. In the last two rows the regular face has a valid 2,
    // and it must not be taken either.
    void fontOffsetsThatAreNotNumbersAreIgnoredWhole_data() {
        QTest::addColumn<QByteArray>("fonts");
        QTest::newRow("not json") << QByteArray("{");
        QTest::newRow("array") << QByteArray("[2]");
        QTest::newRow("text value") << json("{'Lato-Regular': 2, 'vl-icons-1': 'big'}");
        QTest::newRow("fraction") << json("{'Lato-Regular': 2, 'vl-icons-1': 1.5}");
    }
    void fontOffsetsThatAreNotNumbersAreIgnoredWhole() {
        QFETCH(QByteArray, fonts);
        BrandBundle bundle(fonts);
        BrandService service;
        // The starting offset of 3 tells the outcomes apart: 15 + 3 = 18 if it is kept, 17 if the
        // file's 2 slipped in, and 15 if the table was cleared.
        service.setRelativeFontSizes({{QStringLiteral("Lato-Regular"), 3}});
        service.loadConfig();
        QCOMPARE(service.relativeFontSizes(), (QHash<QString, int>{{"Lato-Regular", 3}}));
        QCOMPARE(QFontInfo(*service.textFontForSize(15)).pixelSize(), 18);
    }

    void missingPiecesGiveNoFontsOrColours() {
        BrandService service;
        // Before loadConfig: no brand, no style sheet; theming does nothing.
        QVERIFY(!service.brand() && !service.theme());
        QVERIFY(!service.textFontForSize(15) && !service.primaryColor());
        kit::Label label(QStringLiteral("x"));
        const QFont before = label.font();
        service.themeLabel(&label);
        QCOMPARE(label.font(), before);

        // The bundle is made only now, so the checks above ran on a service that had loaded
        // nothing. This brand maps but has no theme.
        BrandBundle bundle("{}", json("{'mobile_customer_id': 'studio'}"));
        service.loadConfig();
        QVERIFY(service.brand() && service.theme());
        // theme() is the sheet of rules and exists for any loaded brand; currentTheme() comes from
        // the brand's own theme and is empty here.
        QVERIFY(!service.currentTheme());
        QVERIFY(!service.textFontForSize(15) && !service.iconFontForSize(15));
        QVERIFY(!service.primaryColor() && !service.secondaryColor());
        // Applying a brand without colours must leave the global tint and back arrow unset, not
        // fill them with defaults.
        service.applyBrand();
        QVERIFY(!kit::Appearance::navigationBar().tintColor);
        QVERIFY(!kit::Appearance::navigationBar().backIndicatorImage);

        // A brand whose font is not installed anywhere gives no font.
        service.setBrand(brandFrom(json("{'theme': {'text_font_name': 'NoSuchFont-Regular'}}")));
        QVERIFY(!service.textFontForSize(15));
    }

    void brandFileThatDoesNotMapKeepsTheBrand() {
        BrandBundle bundle;
        BrandService service;
        service.loadConfig();
        const auto first = service.brand();
        // Two failures follow in turn: a file whose name field is a number, then no file at all.
        // After both, the brand loaded first must still be there.
        bundle.write(QStringLiteral("customer.json"), json("{'name': 7}"));
        service.loadBrandConfig();
        QCOMPARE(service.brand(), first);
        bundle.remove(QStringLiteral("customer.json"));
        service.loadBrandConfig();
        QCOMPARE(service.brand(), first);
    }

    void selectorChain_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("clazz");
        QTest::addColumn<QStringList>("chain");
        // The chain runs from the weakest selector to the strongest: kind, class, kind with class,
        // identifier, kind with identifier, identifier with class, all three. With both parts
        // given that makes seven entries; with one part three remain, and with neither just the
        // kind. The # and . come with the arguments here, while themeLabel takes bare names.
        QTest::newRow("both") << "UILabel"
                              << "#x"
                              << ".y" << QStringList{"UILabel",   ".y",   "UILabel.y",  "#x",
                                                     "UILabel#x", "#x.y", "UILabel#x.y"};
        QTest::newRow("class") << "UIButton"
                               << ""
                               << ".primary"
                               << QStringList{"UIButton", ".primary", "UIButton.primary"};
        QTest::newRow("identifier")
            << "UITextField"
            << "#pellum_code"
            << "" << QStringList{"UITextField", "#pellum_code", "UITextField#pellum_code"};
        QTest::newRow("neither") << "UIBarButtonItem"
                                 << ""
                                 << "" << QStringList{"UIBarButtonItem"};
    }
    void selectorChain() {
        QFETCH(QString, type);
        QFETCH(QString, identifier);
        QFETCH(QString, clazz);
        QFETCH(QStringList, chain);
        QCOMPARE(BrandService::selectorChainForType(type, identifier, clazz), chain);
    }

    void everyMatchingRuleRunsInChainOrder() {
        BrandBundle bundle;
        BrandService service;
        service.loadConfig();
        auto sheet = std::make_shared<Theme>(service);
        // Each rule adds its selector to this list through a reference, so the list must outlive
        // every call into the sheet. The selector is captured by copy because the loop variable is
        // gone by then.
        QStringList ran;
        // The selectors go in out of order, so the order in the list can come only from the chain.
        // The two "other" entries match nothing and must not run.
        for (const QString selector : {"UILabel#x.y", "#x", ".y", "UILabel", "#x.y", "UILabel.y",
                                       "UILabel#x", ".other", "#other"})
            sheet->labelThemes.insert(
                selector,
                ThemeRule<kit::Label>([&ran, selector](kit::Label&) { ran << selector; }));
        service.setTheme(sheet);
        kit::Label label;
        service.themeLabel(&label, QStringLiteral("x"), QStringLiteral("y"));
        QCOMPARE(ran, (QStringList{"UILabel", ".y", "UILabel.y", "#x", "UILabel#x", "#x.y",
                                   "UILabel#x.y"}));
        ran.clear();
        // A null label is passed over without running a rule: the list was just cleared and ends
        // up with only the entry from the call after this one.
        service.themeLabel(nullptr, QStringLiteral("x"), QStringLiteral("y"));
        service.themeLabel(&label);
        QCOMPARE(ran, QStringList{"UILabel"});
    }

    void applyBrandSetsTheGlobalBarLook() {
        BrandBundle bundle(json("{'vl-icons-1': 1}"));
        BrandService service;
        service.loadConfig();
        service.applyBrand();
        const auto& items = kit::Appearance::barButtonItem();
        const auto itemFont = items.titleTextAttributes.at(kit::ControlState::Normal).font;
        QCOMPARE(nameOf(itemFont), QStringLiteral("vl-icons-1"));
        QCOMPARE(QFontInfo(*itemFont).pixelSize(), 22); // 21 plus the offset
        QCOMPARE(items.backButtonTitlePositionAdjustment, QPointF(0, -1000));
        const auto& bars = kit::Appearance::navigationBar();
        QCOMPARE(bars.tintColor, QColor(Qt::red));
        QCOMPARE(nameOf(bars.titleTextAttributes.font), QStringLiteral("Lato-Regular"));
        // The title uses the text font, which has no offset in this bundle, so it stays at 21
        // while the icon font above goes to 22.
        QCOMPARE(QFontInfo(*bars.titleTextAttributes.font).pixelSize(), 21);
        QCOMPARE(bars.titleTextAttributes.foregroundColor, QColor(0x33, 0x33, 0x33));
        // Both images must be present before they are dereferenced below.
        QVERIFY(bars.backIndicatorImage && bars.backIndicatorTransitionMaskImage);
        const QImage indicator = *bars.backIndicatorImage;
        // This is the size in logical units, so an image with more pixels for a dense screen
        // passes too. The loops below walk the real pixels.
        QCOMPARE(indicator.deviceIndependentSize(), QSizeF(22, 22));
        QCOMPARE(*bars.backIndicatorTransitionMaskImage, indicator);
        // The arrow is drawn in the primary colour and nothing else.
        int painted = 0;
        // Only fully opaque pixels are compared. Partly transparent ones are skipped, as rounding
        // in the stored colour could make them differ slightly from pure red.
        for (int y = 0; y < indicator.height(); ++y)
            for (int x = 0; x < indicator.width(); ++x)
                if (qAlpha(indicator.pixel(x, y)) == 255) {
                    ++painted;
                    QCOMPARE(QColor(indicator.pixel(x, y)), QColor(Qt::red));
                }
        // Without a minimum count an empty image would pass, since the loop would have compared
        // nothing.
        QVERIFY(painted > 20);

        // Bars and items made afterwards take the look.
        kit::NavigationBar bar;
        QCOMPARE(bar.tintColor(), QColor(Qt::red));
        QCOMPARE(bar.backIndicatorImage(), indicator);
        kit::BarButtonItem item;
        QCOMPARE(nameOf(item.effectiveFont()), QStringLiteral("vl-icons-1"));
    }

    void setBrandSwapsOnlyTheBrand() {
        BrandBundle bundle(json("{'Lato-Regular': 2}"));
        BrandService service;
        service.loadConfig();
        service.applyBrand();
        const auto sheet = service.theme();
        // Read before the swap, so it can be compared with the global look afterwards.
        const QImage indicator = *kit::Appearance::navigationBar().backIndicatorImage;

        // Only the primary colour differs from the loaded brand, so any change seen below comes
        // from the swap.
        service.setBrand(brandFrom(brandJson("#0000ff")));
        QCOMPARE(service.primaryColor(), QColor(Qt::blue));
        QCOMPARE(service.brand()->mobileCustomerId.value(), QStringLiteral("studio"));
        // Offsets, style sheet and global look stay.
        QCOMPARE(QFontInfo(*service.textFontForSize(15)).pixelSize(), 17);
        QCOMPARE(service.theme(), sheet);
        QCOMPARE(kit::Appearance::navigationBar().tintColor, QColor(Qt::red));
        QCOMPARE(*kit::Appearance::navigationBar().backIndicatorImage, indicator);
        // Rules run afterwards use the new brand.
        kit::Button button;
        // The rule asks the service for its colour when it runs, so the sheet made under the red
        // brand now paints blue.
        service.themeButton(&button, {}, QStringLiteral("primary"));
        QCOMPARE(QColor(button.backgroundImage(kit::ControlState::Normal)->pixel(0, 0)),
                 QColor(Qt::blue));
    }

    void brandIsReadSafelyFromOtherThreads() {
        BrandBundle bundle;
        BrandService service;
        service.loadConfig();
        const auto red = brandFrom(brandJson("#ff0000"));
        const auto blue = brandFrom(brandJson("#0000ff"));
        std::atomic<bool> stop = false;
        // Mismatches are counted because QCOMPARE only returns from the function it stands in.
        // Inside the lambda that would end the reader, not the test.
        std::atomic<int> wrong = 0;
        QThread* reader = QThread::create([&] {
            while (!stop) {
                // One brand is fetched per round and used for the whole check. It is dereferenced
                // without a null test, which holds because loadConfig ran before the thread
                // started and the loop below sets only red and blue.
                const auto brand = service.brand();
                const QColor color = brand->theme->primaryColor.value();
                if (color != QColor(Qt::red) && color != QColor(Qt::blue))
                    ++wrong;
            }
        });
        reader->start();
        // Even rounds set blue and odd rounds red, so the brand changes on every call while the
        // reader is running.
        for (int i = 0; i < 2000; ++i)
            service.setBrand(i % 2 ? red : blue);
        // The flag must be set before waiting, or the reader would loop for good and wait would
        // not return. QThread::create leaves the thread object to the caller, who deletes it once
        // it has finished.
        stop = true;
        reader->wait();
        delete reader;
        QCOMPARE(wrong.load(), 0);
    }
};

// Fonts and widgets need a full GUI application, which this macro creates.
QTEST_MAIN(BrandServiceTest)
#include "tst_brandservice.moc"
