/*
 * Feeds raw JSON bytes to Brand::fromData and checks the optional that comes back: which key lands
 * in which field, and how far a failure reaches. A fault at the top level costs the whole brand,
 * one inside the theme costs the theme alone, and an unusable URL or date costs just its own
 * field. A slot ending in _data fills a table, and the slot of the same name runs once for each
 * row. The last test parses the resource file from disk instead of an inline string.
 */
#include "Services/Brand/Brand.h"

#include <QTest>

namespace {
/// JSON written with single quotes, for readability.
QByteArray json(const char* text) {
    // Each apostrophe becomes a double quote, so the text passed in can't hold an apostrophe of
    // its own.
    return QByteArray(text).replace('\'', '"');
}
} // namespace

class BrandTest : public QObject {
    Q_OBJECT
private slots:
    void mapsEveryKey() {
        // Two entries are there to be passed over: created_at holds text that is no date, and the
        // unlisted object has no field to go to. Neither may stop the rest from mapping.
        const auto brand = Brand::fromData(json(
            "{ "
            "'name': 'Brand', 'customer_name': 'Harbour Light', 'customer_legal_name': 'HL Ltd', "
            "'mobile_customer_id': 'harbour', 'app_name': 'Harbour App', "
            "'identifiers': {'alpha': 'HARBOR', 'production': 'HB01'}, "
            "'support_email': 'help@example.com', 'marketing_url': 'https://example.com/x', "
            "'theme': {'primary_color_css': '#ff0000', 'secondary_color_css': '80ff0000', "
            "'text_font_name': 'Lato-Regular', 'text_bold_font_name': 'Lato-Bold', "
            "'text_italic_font_name': 'Lato-Italic', "
            "'text_bolditalic_font_name': 'Lato-BoldItalic', "
            "'icon_font_name': 'vl-icons-2', 'created_at': 'not a date'}, "
            "'keys': {'any': {'k': 'a'}, 'beta': {'k': 'b'}}, "
            "'features': {'any': {'f': true}}, "
            "'unlisted': {'ignored': true} "
            "}"));
        QVERIFY(brand);
        QCOMPARE(brand->name.value(), QStringLiteral("Brand"));
        QCOMPARE(brand->customerName.value(), QStringLiteral("Harbour Light"));
        QCOMPARE(brand->customerLegalName.value(), QStringLiteral("HL Ltd"));
        QCOMPARE(brand->mobileCustomerId.value(), QStringLiteral("harbour"));
        QCOMPARE(brand->appName.value(), QStringLiteral("Harbour App"));
        QCOMPARE(brand->identifiers.value().value("production").toString(), QStringLiteral("HB01"));
        QCOMPARE(brand->supportEmail.value(), QStringLiteral("help@example.com"));
        QCOMPARE(brand->marketingURL.value(), QUrl(QStringLiteral("https://example.com/x")));
        QCOMPARE(brand->keys.value().keys(), QStringList({"any", "beta"}));
        QVERIFY(brand->features.value().value("any").toObject().value("f").toBool());
        QVERIFY(brand->theme.hasValue());
        const CustomerTheme& theme = brand->theme.value();
        QCOMPARE(theme.primaryColor.value(), QColor(255, 0, 0));
        // Eight hex digits are read with alpha first: 80 gives alpha 128, then ff0000 gives red.
        // The input also lacks the leading # and is still accepted.
        QCOMPARE(theme.secondaryColor.value(), QColor(255, 0, 0, 128));
        QCOMPARE(theme.textFontName.value(), QStringLiteral("Lato-Regular"));
        QCOMPARE(theme.textBoldFontName.value(), QStringLiteral("Lato-Bold"));
        QCOMPARE(theme.textItalicFontName.value(), QStringLiteral("Lato-Italic"));
        QCOMPARE(theme.textBoldItalicFontName.value(), QStringLiteral("Lato-BoldItalic"));
        QCOMPARE(theme.iconFontName.value(), QStringLiteral("vl-icons-2"));
        // The unreadable date leaves this field absent while the theme around it stands.
        QVERIFY(theme.createdAt.isAbsent());
    }

    void failingThemeLeavesTheBrandWithoutOne_data() {
        QTest::addColumn<QByteArray>("theme");
        QTest::newRow("bad colour") << json("{'primary_color_css': '#zz0000'}");
        QTest::newRow("colour not text") << json("{'primary_color_css': 12}");
        QTest::newRow("font name not text") << json("{'text_font_name': ['x']}");
        // The value is spliced in as the whole theme, so this row makes the theme a bare JSON
        // string.
        QTest::newRow("not an object") << json("'blue'");
    }
    void failingThemeLeavesTheBrandWithoutOne() {
        QFETCH(QByteArray, theme);
        const auto brand =
            Brand::fromData(json("{'mobile_customer_id': 'pellum', 'theme': ") + theme + "}");
        // The brand must survive with its other fields filled; only the theme is dropped.
        QVERIFY(brand);
        QVERIFY(!brand->theme.hasValue());
        QCOMPARE(brand->mobileCustomerId.value(), QStringLiteral("pellum"));
    }

    void topLevelFailureGivesNoBrand_data() {
        QTest::addColumn<QByteArray>("data");
        // The text stops where a value is due, so parsing fails before any field is mapped.
        QTest::newRow("not json") << QByteArray("{\"name\": ");
        QTest::newRow("array") << QByteArray("[]");
        // The same wrong type that costs only the theme further down costs the whole brand here.
        QTest::newRow("name not text") << json("{'name': 5}");
        QTest::newRow("keys not an object") << json("{'keys': 'x'}");
    }
    void topLevelFailureGivesNoBrand() {
        QFETCH(QByteArray, data);
        QVERIFY(!Brand::fromData(data));
    }

    void marketingUrlThatIsNotAUrlGivesNone() {
        const auto brand = Brand::fromData(json("{'marketing_url': 'not a url'}"));
        QVERIFY(brand);
        QVERIFY(!brand->marketingURL.hasValue());
        // A key missing from the input is reported as absent and is no failure.
        QVERIFY(brand->name.isAbsent());
    }

    void builtInBrandIsThePreviewApp() {
        // The macro is joined to the path as adjacent string literals, so the build must define it
        // with its quotes.
        QFile file(QStringLiteral(VL_RESOURCES_DIR "/customer.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto brand = Brand::fromData(file.readAll());
        QVERIFY(brand);
        QCOMPARE(brand->mobileCustomerId.value(), QStringLiteral("pellum"));
        QVERIFY(brand->theme.hasValue());
        QCOMPARE(brand->theme->iconFontName.value(), QStringLiteral("vl-icons-1"));
        // Only the presence of the three keys is checked, not their values.
        for (const auto* endpoint : {"alpha", "beta", "production"})
            QVERIFY(brand->identifiers.value().contains(QLatin1String(endpoint)));
    }
};

// Colours and URLs need no GUI application, so a core one is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(BrandTest)
#include "tst_brand.moc"
