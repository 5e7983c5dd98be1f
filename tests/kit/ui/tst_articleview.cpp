#include "kit/ui/HtmlArticleView.h"
#include "kit/ui/UrlOpener.h"
#include "kit/ui/VideoPlayButton.h"

#include "support/TestPictures.h"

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
                cursor.setPosition(it.fragment().position() + 1);
                return view.cursorRect(cursor).center();
            }
    return {-1, -1};
}

QString bodyText(const HtmlArticleView& view) {
    return view.document()->toPlainText().trimmed();
}

} // namespace

class ArticleViewTest : public QObject {
    Q_OBJECT
private slots:
    void styleFrameHoldsOneRuleThenTheBody() {
        const QString html = HtmlArticleView::framedHtml(QStringLiteral("<p>Body</p>"), kStyle);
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

        HtmlArticleView view;
        view.setArticle(QStringLiteral("<p>Hold the plank.</p>"), {family, 15, kStyle.color});
        QCOMPARE(bodyText(view), QStringLiteral("Hold the plank."));
        QTextCursor cursor(view.document());
        cursor.setPosition(3);
        QCOMPARE(cursor.charFormat().foreground().color(), kStyle.color);
    }

    void loadsNothingTheHtmlNames() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString remote = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        QTemporaryDir dir;
        QImage local(8, 8, QImage::Format_RGB32);
        local.fill(Qt::red);
        const QString localPath = dir.filePath(QStringLiteral("local.png"));
        QVERIFY(local.save(localPath));
        const QUrl localUrl = QUrl::fromLocalFile(localPath);

        HtmlArticleView view;
        view.resize(320, 400);
        view.show();
        view.setArticle(
            QStringLiteral("<style>@import url(\"%1/more.css\");</style>"
                           "<p>Warm up</p><img src=\"%1/artwork.png\" width=\"100\" height=\"50\">"
                           "<img src=\"%2\" width=\"8\" height=\"8\"><img src=\"local.png\">"
                           "<link rel=\"stylesheet\" href=\"%1/style.css\"><p>After the link</p>")
                .arg(remote, localUrl.toString()),
            kStyle);
        QVERIFY(!testsupport::savePicture(&view, QStringLiteral("article-no-resources")).isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
        // The images were asked for and refused, the local file included.
        const QList<QUrl> refused = view.refusedResources();
        QVERIFY(refused.contains(QUrl(remote + QStringLiteral("/artwork.png"))));
        QVERIFY(refused.contains(QUrl(remote + QStringLiteral("/more.css"))));
        QVERIFY(refused.contains(localUrl));
        QVERIFY(view.document()->resource(QTextDocument::ImageResource, localUrl).isNull());
        QVERIFY(view.document()
                    ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("local.png")))
                    .isNull());
        QVERIFY(view.loadResource(QTextDocument::StyleSheetResource,
                                  QUrl(remote + QStringLiteral("/style.css")))
                    .isNull());
        QCOMPARE(bodyText(view).left(7), QStringLiteral("Warm up"));
        // An unclosed <link> does not swallow what follows it.
        QVERIFY(bodyText(view).endsWith(QStringLiteral("After the link")));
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
        for (const char* href : {"file:///etc/hostname", "javascript:alert(1)",
                                 "https://studio.example/guide", "http://studio.example/plain"}) {
            const QPoint point = anchorPoint(view, QString::fromLatin1(href));
            QVERIFY(point.x() >= 0);
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
        }
        QCOMPARE(opened.urls(), (QList<QUrl>{QUrl(QStringLiteral("https://studio.example/guide")),
                                             QUrl(QStringLiteral("http://studio.example/plain"))}));
        QCOMPARE(view.source(), QUrl()); // the view itself never navigates
    }

    void articlePicture() {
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

QTEST_MAIN(ArticleViewTest)
#include "tst_articleview.moc"
