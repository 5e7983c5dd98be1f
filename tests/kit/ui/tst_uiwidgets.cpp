/*
 * Checks fonts looked up by PostScript name, SVG and plain colour images, and the measuring and
 * painting of buttons, labels, text fields and text nodes. Painting is checked by grabbing a
 * widget that was never shown and reading pixels at points where the expected colour is known.
 * Font and image lookups depend on the bundle in force: once a test declares a FixtureBundle, the
 * same name can give another answer than on the line before it.
 */
#include "kit/ui/AttributedString.h"
#include "kit/ui/Button.h"
#include "kit/ui/ColorImage.h"
#include "kit/ui/FontRegistry.h"
#include "kit/ui/Label.h"
#include "kit/ui/SvgImage.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextNode.h"

#include "support/FixtureBundle.h"
#include "support/TestPictures.h"

#include <QFontInfo>
#include <QTest>

using namespace kit;

namespace {
// The left half is black and the right half empty, so one picture shows both the recolouring and
// the transparency that must survive it.
const QByteArray kSquareSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>"
    "<rect x='0' y='0' width='5' height='10' fill='#000000'/></svg>";
}

class UiWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void fontsByPostScriptName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::newRow("regular") << "Lato-Regular"
                                 << "Lato" << false << false;
        QTest::newRow("bold") << "Lato-Bold"
                              << "Lato" << true << false;
        QTest::newRow("italic") << "Lato-Italic"
                                << "Lato" << false << true;
        QTest::newRow("bold italic") << "Lato-BoldItalic"
                                     << "Lato" << true << true;
        QTest::newRow("icons") << "vl-icons-1"
                               << "vl-icons-1" << false << false;
        QTest::newRow("thin icons") << "vl-icons-2"
                                    << "vl-icons-2" << false << false;
        // Installed on the system, found through fontconfig.
        QTest::newRow("installed") << "DejaVuSans-Bold"
                                   << "DejaVu Sans" << true << false;
    }
    void fontsByPostScriptName() {
        QFETCH(QString, name);
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        const auto font = FontRegistry::shared().font(name, 15);
        QVERIFY(font);
        // QFontInfo describes the font that was really matched, where QFont would only repeat the
        // request, so a silent fallback to another family fails here.
        const QFontInfo info(*font);
        QCOMPARE(info.family(), family);
        QCOMPARE(info.bold(), bold);
        QCOMPARE(info.italic(), italic);
        QCOMPARE(info.pixelSize(), 15);
        QCOMPARE(FontRegistry::points(*font), 15);
        // The way back: the font found for a name has to give that same name again.
        QCOMPARE(FontRegistry::shared().postScriptName(*font), name);
    }

    void unknownFontsAreNotSubstituted() {
        QVERIFY(!FontRegistry::shared().font(QStringLiteral("NoSuchFont-Regular"), 15));
        QVERIFY(!FontRegistry::shared().font(QString(), 15));
        // The name is a known one; size 0 alone is enough to get nothing.
        QVERIFY(!FontRegistry::shared().font(QStringLiteral("Lato-Regular"), 0));
        // A bundle without a list of substitutes gets nothing for a font it lacks.
        FixtureBundle bare;
        QVERIFY(!FontRegistry::shared().font(QStringLiteral("HelveticaNeue-UltraLight"), 30));
    }

    void listedSubstituteStandsInForAMissingFont() {
        // The app's bundle lists its ultra-light face for the picker heading's font.
        const auto font =
            FontRegistry::shared().font(QStringLiteral("HelveticaNeue-UltraLight"), 30);
        QVERIFY(font);
        const QFontInfo info(*font);
        QCOMPARE(info.family(), QStringLiteral("Lato"));
        QCOMPARE(info.pixelSize(), 30);
        // Lets through both Thin and ExtraLight, in case the font system reports either; the name
        // check below pins the exact face.
        QVERIFY2(info.weight() <= int(QFont::ExtraLight),
                 qPrintable(QString::number(info.weight())));
        QCOMPARE(FontRegistry::shared().postScriptName(*font), QStringLiteral("Lato-Thin"));

        // Only what the list names is substituted, and a listed name that no face carries
        // gives nothing.
        FixtureBundle bundle;
        bundle.write("fonts/font-substitutes.json",
                     R"({"Brand-Light": "Lato-Regular", "Brand-Gone": "NoSuchFont-Regular"})");
        const auto light = FontRegistry::shared().font(QStringLiteral("Brand-Light"), 17);
        QVERIFY(light);
        QCOMPARE(FontRegistry::shared().postScriptName(*light), QStringLiteral("Lato-Regular"));
        QVERIFY(!FontRegistry::shared().font(QStringLiteral("Brand-Gone"), 17));
        // The fixture's list does not name this font, so the substitute found at the top of this
        // test is no longer given.
        QVERIFY(!FontRegistry::shared().font(QStringLiteral("HelveticaNeue-UltraLight"), 30));
    }

    void boldFormOfAFont() {
        const auto regular = FontRegistry::shared().font(QStringLiteral("Lato-Regular"), 15);
        QVERIFY(regular);
        // Only the weight may change: the family and the 15 pixels have to carry over.
        const QFont bold = FontRegistry::boldFont(*regular);
        QCOMPARE(FontRegistry::shared().postScriptName(bold), QStringLiteral("Lato-Bold"));
        QCOMPARE(QFontInfo(bold).pixelSize(), 15);
    }

    void svgIsFilledWithOneColour() {
        // 22 points at a scale of 2 make 44 pixels, or 4.4 for each unit of the view box. The
        // filled half therefore ends at x = 22: pixel 5 is inside it and pixel 40 in the empty
        // half. Red in place of the source's black shows that the colour was replaced.
        const auto image = SvgImage::fromData(kSquareSvg, QSizeF(22, 22), QColor(Qt::red), 2);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(44, 44));
        QCOMPARE(image->devicePixelRatio(), 2.0);
        QCOMPARE(QColor::fromRgba(image->pixel(5, 22)), QColor(Qt::red));
        QCOMPARE(qAlpha(image->pixel(40, 22)), 0);
        QVERIFY(!SvgImage::fromData("<not svg", QSizeF(22, 22), Qt::red));

        FixtureBundle bundle;
        // Written with its folder and suffix, but looked up by the bare name "arrow".
        bundle.write("images/arrow.svg", kSquareSvg);
        QVERIFY(SvgImage::fromResource(QStringLiteral("arrow"), QSizeF(22, 22), Qt::blue));
        QVERIFY(!SvgImage::fromResource(QStringLiteral("missing"), QSizeF(22, 22), Qt::blue));
    }

    void colourImage() {
        QColor faded(Qt::red);
        faded.setAlphaF(0.6);
        const QImage image = ColorImage::image(faded);
        QCOMPARE(image.size(), QSize(1, 1));
        // 0.6 is stored as 153 of 255. Comparing with faded.alpha() leaves that rounding to
        // QColor.
        QCOMPARE(QColor::fromRgba(image.pixel(0, 0)).alpha(), faded.alpha());
    }

    void buttonStatesFallBackToNormal() {
        Button button(QStringLiteral("Go"));
        button.resize(100, 40);
        button.setTitleColor(QColor(Qt::white), ControlState::Normal);
        button.setBackgroundImage(ColorImage::image(Qt::red), ControlState::Normal);
        button.setBackgroundImage(ColorImage::image(Qt::blue), ControlState::Disabled);
        QCOMPARE(button.effectiveTitleColor(), QColor(Qt::white));
        // titleColor() tells only what was set for that very state, here nothing; the effective
        // getters are the ones that fall back to Normal.
        QCOMPARE(button.titleColor(ControlState::Highlighted), std::nullopt);
        // Highlighted has no image of its own, so the red one of Normal is used. Disabled has one,
        // so the blue one wins below.
        button.setDown(true);
        QCOMPARE(button.currentState(), ControlState::Highlighted);
        QCOMPARE(QColor(button.effectiveBackgroundImage()->pixel(0, 0)), QColor(Qt::red));
        button.setDown(false);
        button.setEnabled(false);
        QCOMPARE(QColor(button.effectiveBackgroundImage()->pixel(0, 0)), QColor(Qt::blue));
        // The painted background is the state's image.
        QCOMPARE(QColor(button.grab().toImage().pixel(50, 5)), QColor(Qt::blue));
    }

    void buttonClipsToItsRoundedCorners() {
        Button button;
        button.resize(60, 40);
        button.setBackgroundImage(ColorImage::image(Qt::red), ControlState::Normal);
        button.setCornerRadius(10);
        // A radius alone does not clip, and the corner pixel stays red. With clipping on, it lies
        // outside the arc: about 14 pixels from the arc's centre at (10, 10), with a radius of 10.
        QCOMPARE(QColor(button.grab().toImage().pixel(0, 0)), QColor(Qt::red));
        button.setClipsToBounds(true);
        QVERIFY(QColor(button.grab().toImage().pixel(0, 0)) != QColor(Qt::red));
    }

    void labelAndTextFieldPaintWhatWasSet() {
        Label label(QStringLiteral("Hello"));
        label.setTextColor(QColor(Qt::red));
        QCOMPARE(label.font().pixelSize(), 17);
        // A widget that was never laid out has no useful size, so it takes the one its text needs
        // before the grab.
        label.resize(label.sizeHint());
        const QImage shot = label.grab().toImage();
        // Glyph edges are blended with the background, and where the strokes fall depends on the
        // font. One clearly red pixel anywhere is therefore enough.
        bool sawRed = false;
        for (int x = 0; x < shot.width() && !sawRed; ++x)
            for (int y = 0; y < shot.height() && !sawRed; ++y)
                sawRed =
                    QColor(shot.pixel(x, y)).red() > 200 && QColor(shot.pixel(x, y)).green() < 80;
        QVERIFY(sawRed);

        TextField field;
        field.resize(120, 40);
        field.setBackgroundColor(QColor(Qt::green));
        field.setBorderWidth(2);
        field.setBorderColor(QColor(Qt::blue));
        const QImage fieldShot = field.grab().toImage();
        // Row 1 is inside the 2 pixel border at the top. Pixel (4, 20) is just past the border on
        // the left, where the background shows.
        QCOMPARE(QColor(fieldShot.pixel(60, 1)), QColor(Qt::blue));
        QCOMPARE(QColor(fieldShot.pixel(4, 20)), QColor(Qt::green));
    }

    // A label of a few lines holds a text of any length in them, even one endless word.
    void labelKeepsToItsLines_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("long name") << QStringLiteral("Lighthouse Climb and Harbour ").repeated(180);
        // Without a space there is nowhere to wrap between words, so the limit has to hold by
        // breaking or cutting the word itself.
        QTest::newRow("one endless word") << QString(5000, QLatin1Char('W'));
    }
    void labelKeepsToItsLines() {
        QFETCH(QString, text);
        Label one(QStringLiteral("Lighthouse"));
        // The height of a single line in the default font, which the label under test uses too.
        const int line = one.sizeHint().height();
        Label label(text);
        label.setNumberOfLines(2);
        QCOMPARE(label.heightForWidth(200), 2 * line);
        // 0 lifts the limit.
        label.setNumberOfLines(0);
        QVERIFY(label.heightForWidth(200) > 20 * line); // all of it, when asked for
        label.setNumberOfLines(2);
        label.resize(200, label.heightForWidth(200));
        label.setAutoFillBackground(true);
        QVERIFY(!testsupport::savePicture(&label, QStringLiteral("kit-label-two-lines")).isEmpty());
    }

    void attributedRuns() {
        TextAttributes red;
        red.foregroundColor = QColor(Qt::red);
        TextAttributes bold;
        bold.font = FontRegistry::systemFont(20);
        AttributedString text(QStringLiteral("abcdef"), red);
        // Covers characters 2 and 3 and so splits the one run into "ab", "cd" and "ef". The new
        // attributes replace the old ones and are not merged with them: "cd" is no longer red.
        text.setAttributes(bold, 2, 2);
        QCOMPARE(text.runs.size(), 3);
        QCOMPARE(text.attributesAt(1), red);
        QCOMPARE(text.attributesAt(2), bold);
        QCOMPARE(text.attributesAt(4), red);
        // Index 6 is one past the last character and gives default attributes.
        QCOMPARE(text.attributesAt(6), TextAttributes{});
    }

    void textNodeMeasuresAtWidthAndHeightLimits() {
        TextNode node;
        QCOMPARE(node.measure({200, 200}), QSizeF(0, 0));
        TextAttributes attributes;
        attributes.font = FontRegistry::systemFont(20);
        node.setAttributedText(AttributedString(
            QStringLiteral("one two three four five six seven eight nine ten"), attributes));
        // Wide enough for the whole text on one line, so its height serves as the line height
        // below.
        const QSizeF wide = node.measure({10000, 10000});
        const QSizeF narrow = node.measure({80, 10000});
        QVERIFY(narrow.height() > wide.height() * 2);
        QVERIFY(narrow.width() <= 80);
        const qreal line = wide.height();
        // Two and a half lines of room: only whole lines are counted, so the height comes to two,
        // give or take a pixel of rounding.
        const QSizeF cut = node.measure({80, line * 2.5});
        QVERIFY(qAbs(cut.height() - line * 2) < 1);
    }
};

QTEST_MAIN(UiWidgetsTest)
#include "tst_uiwidgets.moc"
