/*
 * Exercises a view that renders an article's HTML under one generated style rule, and the round
 * play button laid over artwork. Style text is checked as a string and then in the rendered
 * document, where a font name that broke out of its quotes would change text or colour. References
 * to files, Qt resources and servers are checked by rendering a page with and without the
 * reference and comparing text and pixels. Links are located in the document, clicked with
 * simulated mouse events, and the opened addresses read back.
 */
#include "kit/ui/HtmlArticleView.h"
#include "kit/ui/UrlOpener.h"
#include "kit/ui/VideoPlayButton.h"

#include "support/BaitPicture.h"
#include "support/TestPictures.h"
#include "support/UrlOpenerCapture.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

using namespace kit;

namespace {

const ArticleStyle kStyle{QStringLiteral("DejaVu Sans"), 15, QColor(0x33, 0x33, 0x33)};

/// Where the first fragment linking to `href` is, in the view's viewport.
QPoint anchorPoint(HtmlArticleView& view, const QString& href) {
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorHref() == href) {
                QTextCursor cursor(view.document());
                // One character into the link, so the point lies between its first and second
                // letters and not on the edge, where a click could miss it.
                cursor.setPosition(it.fragment().position() + 1);
                return view.cursorRect(cursor).center();
            }
    // Not found; the caller checks x >= 0 before it clicks.
    return {-1, -1};
}

QString bodyText(const HtmlArticleView& view) {
    return view.document()->toPlainText().trimmed();
}

} // namespace

// Qt Test runs the private slots one by one; a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row. A failed QVERIFY or QCOMPARE returns from the
// function it stands in, so nothing after it runs.
class ArticleViewTest : public QObject {
    Q_OBJECT
private slots:
    void styleFrameHoldsOneRuleThenTheBody() {
        const QString html = HtmlArticleView::framedHtml(QStringLiteral("<p>Body</p>"), kStyle);
        // indexOf() gives -1 for missing text, and the chained comparison below then fails as
        // well: a missing family, for one, is not greater than size.
        const int size = html.indexOf(QStringLiteral("font-size: 15px;"));
        const int family = html.indexOf(QStringLiteral("font-family: \"DejaVu Sans\";"));
        const int color = html.indexOf(QStringLiteral("color: #333333;"));
        QVERIFY(html.startsWith(QStringLiteral("<html><head><style type=\"text/css\">")));
        QVERIFY(size > 0 && family > size && color > family);
        QVERIFY(html.endsWith(QStringLiteral("</style></head><body><p>Body</p></body></html>")));
        QCOMPARE(html.count(QStringLiteral("body {")), 1);
    }

    void hostileFontNamesCannotEndTheRuleOrTheElement_data() {
        QTest::addColumn<QString>("family");
        QTest::newRow("quote and rule end") << "Evil\"; color: #ff0000; } p { color: #ff0000";
        QTest::newRow("element end") << "Evil</style><p>leaked</p><style>";
        // The name has a backslash directly before a quote. Escaping the quote alone would make an
        // escaped backslash and a bare quote, which ends the string, so the backslash has to be
        // dealt with as well.
        QTest::newRow("single quote and backslash") << "Ev'il\\\"; color: #ff0000";
        QTest::newRow("line break") << "Evil\n}</style>leaked";
    }
    void hostileFontNamesCannotEndTheRuleOrTheElement() {
        QFETCH(QString, family);
        const QString css = HtmlArticleView::cssString(family);
        // One quoted string: no unescaped quote inside, no angle bracket at all.
        QVERIFY(css.startsWith(QLatin1Char('"')) && css.endsWith(QLatin1Char('"')));
        const QString inner = css.mid(1, css.size() - 2);
        for (int i = 0; i < inner.size(); ++i)
            if (inner[i] == QLatin1Char('"'))
                QCOMPARE(inner[i - 1], QLatin1Char('\\'));
        QVERIFY(!css.contains(QLatin1Char('<')) && !css.contains(QLatin1Char('>')));
        QVERIFY(!css.contains(QLatin1Char('\n')));

        // The same name now goes through the whole view: text that left the style element would
        // join the body, and a declaration that left the string could change the colour.
        HtmlArticleView view;
        view.setArticle(QStringLiteral("<p>Hold the plank.</p>"), {family, 15, kStyle.color});
        QCOMPARE(bodyText(view), QStringLiteral("Hold the plank."));
        QTextCursor cursor(view.document());
        // charFormat() describes the character before the cursor, so position 3 reads the 'l' of
        // "Hold", inside the paragraph.
        cursor.setPosition(3);
        QCOMPARE(cursor.charFormat().foreground().color(), kStyle.color);
    }

    void htmlReadsNoFileAndFetchesNoUrl_data() {
        // %1: the picture's folder, %2: a listening server, %3: the picture as a data URL
        // (BaitPicture).
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("baseline");
        // arg() fills %1 once and does not look again at what it put in, so the %1 in
        // "%1/picture.png" stays as a marker for BaitPicture::expand().
        const QString picture = QStringLiteral("<p>Warm up</p><img src=\"%1\" width=\"60\" "
                                               "height=\"40\"><p>Then lift</p>");
        const QString plain = QStringLiteral("<p>Warm up</p><p>Then lift</p>");
        QTest::newRow("absolute path") << picture.arg("%1/picture.png") << plain;
        QTest::newRow("file URL") << picture.arg("file://%1/picture.png") << plain;
        QTest::newRow("relative path") << picture.arg("picture.png") << plain;
        QTest::newRow("dotted relative path") << picture.arg("./picture.png") << plain;
        QTest::newRow("image without a size")
            << QStringLiteral("<p>Warm up</p><img src=\"%1/picture.png\"><p>Then lift</p>")
            << plain;
        // This row and the next name an image in Qt's own resources and not the bait, so the bait
        // has nothing to report either way. The comparison with the baseline image covers them.
        QTest::newRow("qrc") << picture.arg(
                                    ":/qt-project.org/styles/commonstyle/images/file-16.png")
                             << plain;
        QTest::newRow("qrc URL") << picture.arg(
                                        "qrc:/qt-project.org/styles/commonstyle/images/file-16.png")
                                 << plain;
        // The picture travels inside the HTML, so showing it would touch neither folder nor
        // server. The search for the picture's colour and the image comparison cover this row.
        QTest::newRow("data URL") << picture.arg("%3") << plain;
        QTest::newRow("network") << picture.arg("%2/picture.png") << plain;
        QTest::newRow("CSS url() in a style attribute")
            << QStringLiteral("<p style=\"background-image: url(%1/picture.png)\">Warm up</p>")
            << QStringLiteral("<p>Warm up</p>");
        QTest::newRow("CSS url() in a style element")
            << QStringLiteral("<style>p { background-image: url(file://%1/picture.png); }</style>"
                              "<p>Warm up</p>")
            << QStringLiteral("<p>Warm up</p>");
        QTest::newRow("style sheet import")
            << QStringLiteral(
                   "<style>@import url(\"file://%1/picture.png\");</style><p>Warm up</p>")
            << QStringLiteral("<p>Warm up</p>");
        QTest::newRow("table background")
            << QStringLiteral("<table background=\"%1/picture.png\"><tr><td>Warm up</td></tr>"
                              "</table>")
            << QStringLiteral("<table><tr><td>Warm up</td></tr></table>");
        QTest::newRow("cell background")
            << QStringLiteral("<table><tr><td background=\"%1/picture.png\">Warm up</td></tr>"
                              "</table>")
            << QStringLiteral("<table><tr><td>Warm up</td></tr></table>");
        QTest::newRow("unclosed style sheet link")
            << QStringLiteral("<link rel=\"stylesheet\" href=\"%2/style.css\"><p>Warm up</p>")
            << QStringLiteral("<p>Warm up</p>");
    }

    void htmlReadsNoFileAndFetchesNoUrl() {
        QFETCH(QString, reference);
        QFETCH(QString, baseline);
        BaitPicture bait;
        QVERIFY(bait.isReady());
        const QString html = bait.expand(reference);
        const QString before = QDir::currentPath();
        QDir::setCurrent(bait.folder()); // where a relative path would lead

        // A new view for each call keeps the two renderings independent, and the fixed size and
        // style make their images comparable pixel by pixel. Events are processed before the grab
        // so that pending layout and painting get their turn.
        const auto render = [](const QString& body) {
            HtmlArticleView view;
            view.resize(320, 300);
            view.show();
            view.setArticle(body, kStyle);
            QCoreApplication::processEvents();
            return std::make_pair(view.grab().toImage(), bodyText(view));
        };
        const auto [shown, text] = render(html);
        const auto [expected, expectedText] = render(baseline);
        // Comes before the first check: a failed QCOMPARE leaves the function at once, and the
        // tests that follow would then run in the bait's folder.
        QDir::setCurrent(before);

        QCOMPARE(bait.touched(), QStringList());
        // Nothing of it is drawn: no pixel of the picture, the page as without the reference.
        QCOMPARE(testsupport::firstPixelOf(shown, BaitPicture::color()), QPoint(-1, -1));
        QCOMPARE(text, expectedText);
        QVERIFY(shown == expected);
    }

    void imagesShowTheirAlternativeText() {
        HtmlArticleView view;
        view.resize(320, 200);
        view.setArticle(QStringLiteral("<p>Grip <img src=\"/nowhere/kettlebell.png\" "
                                       "alt=\"a kettlebell\"> with <b>both</b> hands</p>"),
                        kStyle);
        QCOMPARE(bodyText(view), QStringLiteral("Grip a kettlebell with both hands"));
        QVERIFY(view.refusedResources().isEmpty()); // an image is not even asked for
    }

    void onlyHttpLinksOpenAndOnlyWhenClicked() {
        UrlOpenerCapture opened;
        HtmlArticleView view;
        view.resize(320, 200);
        view.show();
        view.setArticle(QStringLiteral("<p><a href=\"https://studio.example/guide\">web</a></p>"
                                       "<p><a href=\"file:///etc/hostname\">file</a></p>"
                                       "<p><a href=\"javascript:alert(1)\">script</a></p>"
                                       "<p><a href=\"http://studio.example/plain\">plain</a></p>"),
                        kStyle);
        QVERIFY(opened.urls().isEmpty()); // showing opens nothing
        // All four links are clicked, the file and script ones first, so a list of exactly the two
        // web addresses shows that the other clicks opened nothing.
        for (const char* href : {"file:///etc/hostname", "javascript:alert(1)",
                                 "https://studio.example/guide", "http://studio.example/plain"}) {
            const QPoint point = anchorPoint(view, QString::fromLatin1(href));
            // Makes sure the link is in the document; without it, a click that opens nothing could
            // pass for lack of a target.
            QVERIFY(point.x() >= 0);
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
        }
        QCOMPARE(opened.urls(), (QList<QUrl>{QUrl(QStringLiteral("https://studio.example/guide")),
                                             QUrl(QStringLiteral("http://studio.example/plain"))}));
        QCOMPARE(view.source(), QUrl()); // the view itself never navigates
    }

    void articlePicture() {
        // Declared first, so it is destroyed last. The view and the button are stack objects with
        // this widget as parent, and a parent that went first would try to delete them.
        QWidget screen;
        screen.resize(320, 480);
        screen.setAutoFillBackground(true);
        HtmlArticleView view(&screen);
        view.setGeometry(0, 200, 320, 280);
        view.setArticle(QStringLiteral("<h2>Before you start</h2><p>Keep your <b>core</b> tight "
                                       "and <i>breathe out</i> as you lift.</p><ul><li>Two "
                                       "rounds</li><li>Rest 30 s</li></ul>"),
                        kStyle);
        QLabel* artwork = new QLabel(&screen);
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(QColor(0x2a, 0x4d, 0x69));
        artwork->setPixmap(QPixmap::fromImage(image));
        artwork->setGeometry(0, 0, 320, 200);
        // Siblings created later are stacked above earlier ones, so the button follows the artwork
        // to be drawn over it. At 130, 70 and 60 wide, its centre is 160, 100, the middle of the
        // 320 x 200 picture.
        VideoPlayButton play(&screen);
        play.setGeometry(130, 70, 60, 60);
        screen.show();
        QVERIFY(!testsupport::savePicture(&screen, QStringLiteral("article-guide")).isEmpty());
    }

    void playButtonIsRoundAndItsRingTakesNoTouches() {
        QWidget ground;
        ground.resize(120, 120);
        ground.setStyleSheet(QStringLiteral("background: #203040"));
        VideoPlayButton button(&ground);
        button.setGeometry(30, 30, 60, 60);
        ground.show();
        QCOMPARE(button.cornerRadius(), 30.0);
        QVERIFY(button.ringView());
        QCOMPARE(button.ringView()->geometry(), button.rect());
        // The ring covers the whole button, so without this attribute a press would land on the
        // ring. The click at the centre below has to reach the button through it.
        QVERIFY(button.ringView()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(button.effectiveTitleColor(), QColor(Qt::white));
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(clicked.count(), 1);
        // The drawn triangle in the title colour sits in the middle; the ring on the edge.
        const QImage picture = button.grab().toImage();
        QCOMPARE(picture.pixelColor(31, 30), QColor(Qt::white));
        QVERIFY(!testsupport::savePicture(&ground, QStringLiteral("video-play-button")).isEmpty());

        // Resized, it stays round; a plain button has no ring.
        button.resize(44, 44);
        QCOMPARE(button.cornerRadius(), 22.0);
        QCOMPARE(button.ringView()->size(), QSize(44, 44));
        VideoPlayButton plain(nullptr, VideoPlayButton::Ring::None);
        QVERIFY(!plain.ringView());
    }
};

// The .moc include below is necessary because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ArticleViewTest)
#include "tst_articleview.moc"
