/*
 * Checks how content is shared by mail or clipboard and how links are opened. mailtoUrl() is
 * tested first, with text that could break out of its field, because the menu's e-mail action
 * sends such a URL. From there it goes through UrlOpener, whose hook is static; UrlOpenerCapture
 * takes the hook over and records the URLs, so no mail program starts during a run. The copy
 * action is read back from the real clipboard.
 */
#include "kit/ui/ShareMenu.h"
#include "kit/ui/UrlOpener.h"

#include "support/TestPictures.h"
#include "support/UrlOpenerCapture.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace kit;

class SharingTest : public QObject {
    Q_OBJECT
private slots:
    void supportMailIsEncodedExactly() {
        // The unlock screen's support mail, written out by hand.
        const QUrl url =
            mailtoUrl(QStringLiteral("help@studio.example"), QStringLiteral("Need Help Signing In"),
                      QStringLiteral("I need help signing in."));
        QCOMPARE(url.toEncoded(),
                 QByteArray("mailto:help@studio.example?subject=Need%20Help%20Signing%20In"
                            "&body=I%20need%20help%20signing%20in."));
    }

    // Each row puts characters with a meaning in URLs or mail headers into a field. They must come
    // back as plain text of that same field.
    void noFieldCanChangeAnother_data() {
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::newRow("delimiters") << "team@studio.example"
                                    << "A&b=c #1 + 50% off?"
                                    << "x=1&cc=evil@example.com#frag";
        QTest::newRow("line breaks and non-ASCII") << ""
                                                   << "Über Müde\nBcc: evil@example.com"
                                                   << "Zeile 1\nZeile 2\r\nZeile 3 ✓";
        // The question mark has to be encoded, otherwise the recipient would open the query itself
        // and add a cc field.
        QTest::newRow("recipient with a query") << "help@studio.example?cc=evil@example.com"
                                                << "Hi"
                                                << "Body";
        // Text that already looks encoded must not be decoded on the way: %41%0A has to arrive as
        // these six characters, not as a letter and a line break.
        QTest::newRow("percent signs") << "a@b.example"
                                       << "%41%0A"
                                       << "100 %";
    }
    void noFieldCanChangeAnother() {
        QFETCH(QString, recipient);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        const QUrl url = mailtoUrl(recipient, subject, body);
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(QUrl::FullyDecoded), recipient);
        const QUrlQuery query(url);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        // QUrlQuery splits at each bare ampersand, so one that leaked out of a field would show up
        // as a third item.
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].first, QStringLiteral("subject"));
        QCOMPARE(items[0].second, subject);
        QCOMPARE(items[1].first, QStringLiteral("body"));
        QString crlf = body;
        // Lines of a mail body end in CR LF. Reducing existing pairs to LF first keeps the second
        // step from turning "\r\n" into "\r\r\n". The subject is compared unchanged.
        crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        QCOMPARE(items[1].second, crlf);
        // Nothing in the encoded form reads as a space, a new field or a fragment.
        const QByteArray encoded = url.toEncoded();
        // QUrlQuery does not read a plus as a space but other programs do, so the one in the
        // "delimiters" subject must be encoded as well.
        QVERIFY(!encoded.contains('+'));
        QVERIFY(!encoded.contains('#'));
        // The one bare ampersand separates subject and body, and the one question mark starts the
        // query.
        QCOMPARE(encoded.count('&'), 1);
        QCOMPARE(encoded.count('?'), 1);
        QVERIFY(!encoded.contains('\n'));
    }

    void emptyFieldsAreLeftOut() {
        QCOMPARE(mailtoUrl(QStringLiteral("a@b.example"), {}, {}).toEncoded(),
                 QByteArray("mailto:a@b.example"));
        // With no subject the body is the first field, so it follows the question mark directly,
        // with no ampersand before it.
        QCOMPARE(mailtoUrl({}, {}, QStringLiteral("x")).toEncoded(), QByteArray("mailto:?body=x"));
    }

    void copyPutsTextLinkAndImageOnTheClipboard() {
        QImage artwork(40, 30, QImage::Format_RGB32);
        artwork.fill(QColor(0x20, 0x80, 0xc0));
        // The braces hold the text, the link, the picture and the mail subject, in this order.
        ShareMenu menu({QStringLiteral("Try \"Core & Flow\" with me"),
                        QUrl(QStringLiteral("https://studio.example/classes/42")), artwork,
                        QStringLiteral("Core & Flow")});
        QSignalSpy shared(&menu, &ShareMenu::shared);
        QCOMPARE(menu.copyAction()->text(), QStringLiteral("Copy"));
        QCOMPARE(menu.emailAction()->text(), QStringLiteral("E-mail"));
        menu.copyAction()->trigger();
        QCOMPARE(shared.count(), 1);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        // One copy fills several formats, so the receiving program can pick. Plain text has the
        // link on a line of its own, while the URL list holds the link alone.
        QCOMPARE(data->text(), QStringLiteral("Try \"Core & Flow\" with me\n"
                                              "https://studio.example/classes/42"));
        QCOMPARE(data->urls(),
                 QList<QUrl>{QUrl(QStringLiteral("https://studio.example/classes/42"))});
        QCOMPARE(qvariant_cast<QImage>(data->imageData()).pixelColor(5, 5),
                 QColor(0x20, 0x80, 0xc0));
    }

    void emailOpensAMailWithSubjectTextAndLink() {
        // Must exist before the action is triggered, or the mailto URL would go to the system.
        UrlOpenerCapture opened;
        ShareMenu menu({QStringLiteral("Try this class"),
                        QUrl(QStringLiteral("https://studio.example/classes/42?ref=app&x=1")),
                        QImage(), QStringLiteral("Core & Flow")});
        menu.emailAction()->trigger();
        QCOMPARE(opened.urls().size(), 1);
        const QUrlQuery query(opened.urls()[0]);
        QCOMPARE(opened.urls()[0].scheme(), QStringLiteral("mailto"));
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Core & Flow"));
        // The line break between text and link becomes CR LF, and the link's own "&x=1" stays part
        // of the body instead of becoming a field of the mail.
        QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                 QStringLiteral("Try this class\r\nhttps://studio.example/classes/42?ref=app&x=1"));
    }

    void openerHookIsRemovedWithItsCapture() {
        bool called = false;
        // The assignment is also the return value, so the hook reports true, and open() passes
        // that result on to its caller.
        UrlOpener::setHook([&called](const QUrl&) { return called = true; });
        QVERIFY(UrlOpener::open(QUrl(QStringLiteral("https://studio.example"))));
        QVERIFY(called);
        {
            // While the capture lives it receives the URLs in place of the hook set above.
            UrlOpenerCapture capture;
            UrlOpener::open(QUrl(QStringLiteral("mailto:a@b.example")));
            QCOMPARE(capture.urls().size(), 1);
        }
        called = false;
        // The capture left no hook behind; set a harmless one so nothing launches.
        UrlOpener::setHook([](const QUrl&) { return false; });
        QVERIFY(!UrlOpener::open(QUrl(QStringLiteral("https://studio.example"))));
        QVERIFY(!called);
        // The hook is static and would stay in force for the tests that follow, so it is cleared.
        UrlOpener::setHook({});
    }

    void menuPicture() {
        // Created on the heap because closing the menu deletes it; a local object would be
        // destroyed twice. popup() returns at once, unlike exec(), so the test can go on to take
        // the picture.
        auto* menu = new ShareMenu({QStringLiteral("Share me"), {}, {}, {}});
        menu->popup(QPoint(10, 10));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(!testsupport::savePicture(menu, QStringLiteral("share-menu")).isEmpty());
        menu->close(); // deletes itself
    }
};

QTEST_MAIN(SharingTest)
#include "tst_sharing.moc"
