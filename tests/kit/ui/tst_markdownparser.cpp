/*
 * Checks how Markdown becomes styled text and how that text is measured, cut and drawn. A parser
 * built from three fonts and a colour returns an AttributedString: the plain text plus runs, links
 * and picture attachments that refer to it by position. The tests inspect these parts directly, or
 * pass the string on to the measuring and drawing functions and to text nodes, then compare sizes
 * and pixels. Tests with pictures change the resource root of the one main bundle, and one also
 * changes the working folder, so both must be put back before any check can leave the function.
 */
#include "kit/core/Bundle.h"
#include "kit/ui/DisplayNode.h"
#include "kit/ui/MarkdownParser.h"
#include "kit/ui/TextNode.h"

#include "support/BaitPicture.h"
#include "support/TestPictures.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <future>

using namespace kit;

namespace {

const QColor kDark(0x3f, 0x3f, 0x3f);

// The size is set in pixels, so the sizes the tests compare do not depend on the resolution of the
// screen.
QFont font(const QString& family, int size, bool bold = false, bool italic = false) {
    QFont f(family);
    f.setPixelSize(size);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// The parser takes its fonts in the order paragraph, emphasis, strong. All three are 17 pixels
// here, so a heading is told apart by its size, except at level 4, which is 17 as well.
MarkdownParser rowParser() {
    return MarkdownParser(font(QStringLiteral("DejaVu Sans"), 17),
                          font(QStringLiteral("DejaVu Sans"), 17, false, true),
                          font(QStringLiteral("DejaVu Sans"), 17, true), kDark);
}

/// One expected run: its text and what it wears.
struct Expected {
    QString text;
    QString font; // "paragraph", "emphasis", "strong" or "heading<points>"
    bool link = false;
};

} // namespace

// QTest keeps column values by metatype, so the list of expected runs needs one. The macro has to
// stand at global scope, after the full definition of Expected and before its use as a column.
Q_DECLARE_METATYPE(QList<Expected>)

class MarkdownParserTest : public QObject {
    Q_OBJECT
private slots:
    // The expected runs are the largest stretches with one look, in text order, and together they
    // must spell the whole expected text. Neighbours with the same look are one run, even across a
    // line break.
    void rolesOfTheMarkup_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Expected>>("runs");
        const auto p = QStringLiteral("paragraph");
        const auto e = QStringLiteral("emphasis");
        const auto s = QStringLiteral("strong");
        QTest::newRow("plain") << "Warm-up"
                               << "Warm-up" << QList<Expected>{{"Warm-up", p}};
        QTest::newRow("strong and emphasis")
            << "**3 x 10** reps *slow*"
            << "3 x 10 reps slow" << QList<Expected>{{"3 x 10", s}, {" reps ", p}, {"slow", e}};
        QTest::newRow("underscores")
            << "__Hold__ _breathe_"
            << "Hold breathe" << QList<Expected>{{"Hold", s}, {" ", p}, {"breathe", e}};
        QTest::newRow("both: emphasis wins") << "***all***"
                                             << "all" << QList<Expected>{{"all", e}};
        QTest::newRow("link") << "See [the guide](https://studio.example/guide) now"
                              << "See the guide now"
                              << QList<Expected>{{"See ", p}, {"the guide", p, true}, {" now", p}};
        QTest::newRow("heading") << "## Block A"
                                 << "Block A"
                                 << QList<Expected>{{"Block A", QStringLiteral("heading21")}};
        // Both list marks give the same bullet and tab. The line break between the items belongs
        // to the run, so two items make one run and not three.
        QTest::newRow("bullets") << "* squat\n+ lunge"
                                 << "\u2022\tsquat\n\u2022\tlunge"
                                 << QList<Expected>{{"\u2022\tsquat\n\u2022\tlunge", p}};
        QTest::newRow("paragraphs") << "First\n\nSecond"
                                    << "First\nSecond" << QList<Expected>{{"First\nSecond", p}};
        QTest::newRow("empty") << ""
                               << "" << QList<Expected>{};
    }
    void rolesOfTheMarkup() {
        QFETCH(QString, markdown);
        QFETCH(QString, text);
        QFETCH(QList<Expected>, runs);
        const MarkdownParser parser = rowParser();
        const AttributedString styled = parser.attributedString(markdown);
        QCOMPARE(styled.string, text);
        // The check on the count comes before the loop, which indexes both lists with i; a
        // mismatch leaves the function here instead of reading past the end of the shorter one.
        QCOMPARE(styled.runs.size(), runs.size());
        int start = 0;
        for (int i = 0; i < runs.size(); ++i) {
            const auto& run = styled.runs[i];
            const Expected& expected = runs[i];
            // Each run must begin where the one before ended, which rules out gaps and overlaps.
            // For "3 x 10 reps slow" the starts are 0, 6 and 12, and the last run ends at 16, the
            // length of the text.
            QCOMPARE(run.start, start);
            QCOMPARE(styled.string.mid(run.start, run.length), expected.text);
            start += run.length;
            QVERIFY(run.attributes.font);
            if (expected.font == QLatin1String("paragraph"))
                QCOMPARE(*run.attributes.font, parser.paragraphFont());
            else if (expected.font == QLatin1String("emphasis"))
                QCOMPARE(*run.attributes.font, parser.emphasisFont());
            else if (expected.font == QLatin1String("strong"))
                QCOMPARE(*run.attributes.font, parser.strongFont());
            else {
                // "heading" has seven letters, so mid(7) leaves the number: "heading21" asks for a
                // bold font of 21 pixels, the size of level 2.
                QVERIFY(run.attributes.font->bold());
                QCOMPARE(run.attributes.font->pixelSize(), expected.font.mid(7).toInt());
            }
            // The role's colour everywhere but on links, which are underlined link blue.
            QCOMPARE(*run.attributes.foregroundColor,
                     expected.link ? MarkdownParser::linkColor() : kDark);
            QCOMPARE(run.attributes.underline.value_or(false), expected.link);
            // A row can expect one link at most, since the count must be 1, the first entry is
            // read and the address is fixed. The link has to cover exactly the characters of its
            // run.
            if (expected.link) {
                QCOMPARE(styled.links.size(), 1);
                QCOMPARE(styled.links[0].start, run.start);
                QCOMPARE(styled.links[0].length, run.length);
                QCOMPARE(styled.links[0].url, QUrl(QStringLiteral("https://studio.example/guide")));
            }
        }
        QCOMPARE(start, int(styled.string.size()));
        if (!std::any_of(runs.begin(), runs.end(), [](const Expected& e) { return e.link; }))
            QVERIFY(styled.links.isEmpty());
    }

    // Sizes fall by two for each level, 25 - 2 * level: 23 for level 1 and 13 for level 6. Level 7
    // is no heading level and gives 0.
    void headingSizes() {
        const QList<int> points{23, 21, 19, 17, 15, 13};
        for (int level = 1; level <= 6; ++level)
            QCOMPARE(MarkdownParser::headingPoints(level), points[level - 1]);
        QCOMPARE(MarkdownParser::headingPoints(7), 0);
    }

    // withSize replaces the size of every font it is given: 40 becomes 15 here, and 9 becomes 21
    // below, while the family stays. The fallback fonts must equal the paragraph font after that
    // change, not before it.
    void missingFontsFallBackToTheParagraphFont() {
        const MarkdownParser parser = MarkdownParser::withSize(
            font(QStringLiteral("DejaVu Sans"), 40), std::nullopt, std::nullopt, kDark, 15);
        QCOMPARE(parser.paragraphFont().pixelSize(), 15);
        QCOMPARE(parser.emphasisFont(), parser.paragraphFont());
        QCOMPARE(parser.strongFont(), parser.paragraphFont());
        const AttributedString styled = parser.attributedString(QStringLiteral("*a* **b**"));
        for (const auto& run : styled.runs)
            QCOMPARE(*run.attributes.font, parser.paragraphFont());

        const MarkdownParser sized = MarkdownParser::withSize(
            font(QStringLiteral("DejaVu Sans"), 9), font(QStringLiteral("DejaVu Serif"), 9),
            font(QStringLiteral("DejaVu Sans"), 9, true), kDark, 21);
        QCOMPARE(sized.emphasisFont().pixelSize(), 21);
        QCOMPARE(sized.emphasisFont().family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(sized.strongFont().pixelSize(), 21);
    }

    // The name holds strong, emphasis and link marks at once. All must come through as plain
    // characters in one paragraph run, as text that is not meant as Markdown must not gain a look
    // from its characters.
    void plainTextKeepsItsMarks() {
        const MarkdownParser parser = rowParser();
        const QString name = QStringLiteral("**Jo** _Smith_ [x](y)");
        const AttributedString plain = parser.plainAttributedString(name);
        QCOMPARE(plain.string, name);
        QCOMPARE(plain.runs.size(), 1);
        QCOMPARE(*plain.runs[0].attributes.font, parser.paragraphFont());
        QCOMPARE(*plain.runs[0].attributes.foregroundColor, kDark);
    }

    // The placeholders stay in the rows because the folder and the server exist only while a row
    // runs. A refused Markdown image leaves its alternative text in the line, a refused HTML image
    // leaves nothing, and an accepted one leaves the single character U+FFFC.
    void imagesResolveOnlyAmongTheBundleImages_data() {
        // %1: a folder holding a real picture (and the working folder), %2: a listening
        // server, %3: the picture as a data URL (BaitPicture). The bundle holds
        // images/marker.png.
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bundleImage");
        const QString alt = QStringLiteral("Grip a kettlebell");
        const QString shown = QStringLiteral("Grip \uFFFC");
        QTest::newRow("bare name") << "Grip ![a kettlebell](marker)" << shown << true;
        QTest::newRow("bare name with its extension")
            << "Grip ![a kettlebell](marker.png)" << shown << true;
        QTest::newRow("name the bundle does not have")
            << "Grip ![a kettlebell](kettlebell)" << alt << false;
        QTest::newRow("hidden name") << "Grip ![a kettlebell](.marker)" << alt << false;
        QTest::newRow("file in the working folder")
            << "Grip ![a kettlebell](picture.png)" << alt << false;
        QTest::newRow("absolute path") << "Grip ![a kettlebell](%1/picture.png)" << alt << false;
        QTest::newRow("file URL") << "Grip ![a kettlebell](file://%1/picture.png)" << alt << false;
        QTest::newRow("relative path") << "Grip ![a kettlebell](./picture.png)" << alt << false;
        // This picture does exist in the bundle at that path. It is still refused, because an
        // image is asked for by its bare name and not by a path.
        QTest::newRow("path into the bundle")
            << "Grip ![a kettlebell](images/marker.png)" << alt << false;
        QTest::newRow("qrc")
            << "Grip ![a kettlebell](qrc:/qt-project.org/styles/commonstyle/images/file-16.png)"
            << alt << false;
        QTest::newRow("data URL") << "Grip ![a kettlebell](%3)" << alt << false;
        QTest::newRow("network") << "Grip ![a kettlebell](%2/marker.png)" << alt << false;
        QTest::newRow("HTML image") << "Grip <img src=\"%1/picture.png\" alt=\"a kettlebell\">"
                                    << "Grip " << false;
        QTest::newRow("HTML background")
            << "Grip <span style=\"background-image: url(file://%1/picture.png)\">a "
               "kettlebell</span>"
            << alt << false;
    }

    void imagesResolveOnlyAmongTheBundleImages() {
        QFETCH(QString, markdown);
        QFETCH(QString, text);
        QFETCH(bool, bundleImage);
        BaitPicture bait;
        QVERIFY(bait.isReady());
        QTemporaryDir bundle;
        QVERIFY(QDir(bundle.path()).mkpath(QStringLiteral("images")));
        const QColor markerColor(0x12, 0xab, 0x34);
        // One flat colour without alpha, saved as lossless PNG, lets the test find the picture in
        // the drawing by an exact pixel value.
        QImage marker(24, 16, QImage::Format_RGB32);
        marker.fill(markerColor);
        QVERIFY(marker.save(bundle.filePath(QStringLiteral("images/marker.png"))));
        // The old root is kept because Bundle::main() is shared by all tests in this process. The
        // checks that can fail during the setup stand before the change.
        const QString root = Bundle::main().resourceRoot();
        Bundle::main().setResourceRoot(bundle.path());
        const QString source = bait.expand(markdown);
        const QString before = QDir::currentPath();
        QDir::setCurrent(bait.folder());

        // Drawing happens while the bait and the changed folders are still in place, so a picture
        // loaded late, when the node paints, would be noticed as well as one loaded by the parser.
        const AttributedString styled = rowParser().attributedString(source);
        TextNode node;
        node.setAttributedText(styled);
        node.resize(320, 60);
        const QImage drawn = node.grab().toImage();
        // Folder and root go back before the first comparison: a failed QCOMPARE returns at once
        // and would leave both changed for the tests that follow.
        QDir::setCurrent(before);
        Bundle::main().setResourceRoot(root);

        // Two separate signs are checked: nothing touched the bait, and its colour appears nowhere
        // in the drawing, for which the expected position is (-1, -1).
        QCOMPARE(bait.touched(), QStringList());
        QCOMPARE(styled.string, text);
        QCOMPARE(testsupport::firstPixelOf(drawn, BaitPicture::color()), QPoint(-1, -1));
        QCOMPARE(styled.attachments.size(), bundleImage ? 1 : 0);
        if (bundleImage) {
            // "Grip " has five characters, so the picture stands at index 5, where the text holds
            // U+FFFC.
            QCOMPARE(styled.attachments[0].position, 5);
            QCOMPARE(styled.attachments[0].image.size(), marker.size());
            // Drawn in the line, at its size, after the text before it.
            const QPoint at = testsupport::firstPixelOf(drawn, markerColor);
            QVERIFY(at.x() > 0 && at.y() >= 0);
            // The first marker pixel is the top left corner, so 23 to the right and 15 down is the
            // last pixel of a 24 x 16 picture. A picture drawn smaller would show another colour
            // there.
            QCOMPARE(drawn.pixelColor(at + QPoint(23, 15)), markerColor);
            QVERIFY(measureAttributedText(styled, {320, 1000}).height() >= 16);
            QVERIFY(!testsupport::savePicture(&node, QStringLiteral("markdown-bundle-image"))
                         .isEmpty());
        }
    }

    // A picture 600 wide in a line of 300 is halved, so its 100 rows become 50. The lower bound of
    // 49 allows for rounding, and the upper bound of 70 leaves room for line spacing but rules out
    // the full height.
    void widePicturesShrinkToTheLine() {
        QTemporaryDir bundle;
        QImage wide(600, 100, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        QVERIFY(wide.save(bundle.filePath(QStringLiteral("banner.png"))));
        const QString root = Bundle::main().resourceRoot();
        Bundle::main().setResourceRoot(bundle.path());
        const AttributedString styled =
            rowParser().attributedString(QStringLiteral("![b](banner)"));
        Bundle::main().setResourceRoot(root);
        QCOMPARE(styled.attachments.size(), 1);
        const QSizeF size = measureAttributedText(styled, {300, 1000});
        QVERIFY2(size.width() <= 300 && size.height() >= 49 && size.height() < 70,
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }

    // std::launch::async forces a thread of its own; a deferred call would run inside get() on
    // this thread and prove nothing. The lambda holds a copy of the parser, and get() waits for
    // the result before it is compared.
    void convertsOnAWorkerThread() {
        const MarkdownParser parser = rowParser();
        const AttributedString there =
            std::async(std::launch::async, [parser] {
                return parser.attributedString(QStringLiteral("**Hold** for *30 s*"));
            }).get();
        QCOMPARE(there, parser.attributedString(QStringLiteral("**Hold** for *30 s*")));
    }

    void lineBreaksEndLines() {
        const MarkdownParser parser = rowParser();
        const QSizeF one =
            measureAttributedText(parser.attributedString(QStringLiteral("First")), {320, 1000});
        const QSizeF two = measureAttributedText(
            parser.attributedString(QStringLiteral("First\n\nSecond")), {320, 1000});
        // Two lines should be about twice as high as one. The factor 1.5 lies between one line and
        // two, so small differences in spacing do not matter.
        QVERIFY(two.height() > 1.5 * one.height());
    }

    // A text cut to a number of lines ends in an ellipsis that keeps the last character's
    // look, and takes exactly those lines; a text that fits is left as it is.
    void textsCutToTheirLines_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        const QString longName = QStringLiteral("Harbour Light Strength ").repeated(220); // 5,060
        QTest::newRow("5,000 characters in 3 lines") << longName << 3 << true;
        QTest::newRow("one line") << longName << 1 << true;
        // Without a space there is no place to wrap between words, so the line has to break inside
        // the word and the cut falls there too.
        QTest::newRow("one endless word") << QString(5000, QLatin1Char('W')) << 2 << true;
        QTest::newRow("bold end kept")
            << QStringLiteral("Warm up **") + longName + "**" << 2 << true;
        QTest::newRow("fits") << QStringLiteral("Lighthouse Climb") << 3 << false;
        // A limit of 0 means no limit: the long text must come back whole.
        QTest::newRow("no limit") << longName << 0 << false;
        // This emoji takes two UTF-16 units, so the text has 800 units for 400 characters, and a
        // cut at an odd index would split one in half.
        QTest::newRow("emoji at the cut")
            << QStringLiteral("\U0001F4F9").repeated(400) << 2 << true;
    }
    void textsCutToTheirLines() {
        QFETCH(QString, markdown);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        const qreal width = 210;
        const AttributedString text = rowParser().attributedString(markdown);
        const AttributedString shown = truncatedToLines(text, width, lines);
        // The third argument limits the measuring to one line, which gives the height of a single
        // line at this width. The height of 1e6 is simply more than any of these texts needs.
        const qreal lineHeight = measureAttributedText(text, {width, 1e6}, 1).height();
        if (!cut) {
            QCOMPARE(shown, text);
            return;
        }
        QVERIFY(shown.string.endsWith(QChar(0x2026)));
        QVERIFY(shown.string.size() < text.string.size());
        QVERIFY(text.string.startsWith(shown.string.chopped(1))); // a start of the text
        // The last character is the ellipsis, so size() - 2 is the one before it. A high surrogate
        // there would be the first half of a pair whose second half was cut off.
        QVERIFY(!shown.string.at(shown.string.size() - 2).isHighSurrogate());
        // The ellipsis looks as the character before it.
        QCOMPARE(shown.attributesAt(shown.string.size() - 1),
                 shown.attributesAt(shown.string.size() - 2));
        // Exactly the lines asked for, measured and drawn, and nearly full.
        const QSizeF size = measureAttributedText(text, {width, 1e6}, lines);
        // Two ways must agree exactly: measuring the full text with a line limit, and measuring
        // the cut text without one.
        QCOMPARE(size.height(), measureAttributedText(shown, {width, 1e6}).height());
        QVERIFY2(qAbs(size.height() - lines * lineHeight) < 1,
                 qPrintable(QStringLiteral("%1 for %2 lines").arg(size.height()).arg(lines)));
        QCOMPARE(truncatedToLines(shown, width, lines), shown); // it fits now

        // A text node keeps the cut from measuring to drawing.
        TextDisplayNode node;
        node.setAttributedText(text);
        node.setMaximumNumberOfLines(lines);
        // The node is measured first, because its frame is then made from calculatedSize(). Placed
        // at the origin, the frame is the same rectangle in which the reference is drawn.
        QCOMPARE(node.measure({width, 1e6}), size);
        node.setFrame(QRectF(QPointF(0, 0), node.calculatedSize()));
        // The extra row makes up for the fraction that int() drops, so the last line is not
        // clipped.
        QImage picture(int(width), int(size.height()) + 1, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        node.draw(painter);
        // Each painter ends before its image is compared. Both images start with the same size,
        // format and white ground, so a difference can come only from the text.
        painter.end();
        QImage expected(picture.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        QPainter reference(&expected);
        drawAttributedText(reference, shown, node.frame());
        reference.end();
        QCOMPARE(picture, expected);
    }

    void rendersInATextNode() {
        TextNode node;
        node.setAttributedText(rowParser().attributedString(
            QStringLiteral("## Block A\n\n**3 x 10** goblet squats, *slow* down\n\n"
                           "* keep the back straight\n* see [the guide](https://x.example)")));
        // The width is at least 320 even if the hint is narrower. The only check is that a picture
        // was saved; its look is not compared.
        node.resize(node.sizeHint().expandedTo(QSize(320, 10)));
        node.setAutoFillBackground(true);
        QVERIFY(!testsupport::savePicture(&node, QStringLiteral("markdown-row-text")).isEmpty());
    }
};

// The text nodes are resized and grabbed as widgets and the texts need fonts, so these tests run
// with a full application object.
QTEST_MAIN(MarkdownParserTest)
#include "tst_markdownparser.moc"
