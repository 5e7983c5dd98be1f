#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/MailComposer.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextField.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

class ReturnRecorder : public kit::TextFieldDelegate {
public:
    QList<kit::TextField*> returned;
    bool textFieldShouldReturn(kit::TextField* textField) override {
        returned.append(textField);
        return true;
    }
};

/// Private XDG folders for one test; the previous values come back afterwards.
class PrivateDesktop {
public:
    PrivateDesktop() {
        for (int i = 0; i < 4; ++i) {
            m_saved[i] = qgetenv(Variables[i]);
            QDir().mkpath(path(i));
            qputenv(Variables[i], path(i).toUtf8());
        }
    }
    ~PrivateDesktop() {
        for (int i = 0; i < 4; ++i)
            m_saved[i].isNull() ? qunsetenv(Variables[i]) : qputenv(Variables[i], m_saved[i]);
    }
    /// 0: config home, 1: config dirs, 2: data home, 3: data dirs.
    QString path(int i) const { return QDir(m_dir.path()).filePath(QString::number(i)); }
    void write(const QString& file, const QByteArray& content) {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }

private:
    static constexpr const char* Variables[4] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                                 "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
};

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls.append(url); }
};

} // namespace

class FormControlsTest : public QObject {
    Q_OBJECT

private slots:
    void returnKeyGoesToTheDelegate() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new kit::TextField;
        layout->addWidget(field);
        window.show();
        ReturnRecorder recorder;
        field->setDelegate(&recorder);
        QVERIFY(field->becomeFirstResponder());
        QVERIFY(field->isFirstResponder());
        QTest::keyClicks(field->editor(), QStringLiteral("abc"));
        QTest::keyClick(field->editor(), Qt::Key_Return);
        QCOMPARE(recorder.returned, QList<kit::TextField*>{field});
        QCOMPARE(field->text(), QStringLiteral("abc"));
        QVERIFY(field->resignFirstResponder());
        QVERIFY(!field->isFirstResponder());
    }

    void lockedFieldTakesNoInputButKeepsItsLook() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new kit::TextField;
        layout->addWidget(field);
        window.show();
        field->setText(QStringLiteral("kept"));
        QVERIFY(field->becomeFirstResponder());
        field->setUserInteractionEnabled(false);
        QVERIFY(field->isEnabled());
        QVERIFY(!field->isFirstResponder());
        QVERIFY(!field->becomeFirstResponder());
        QTest::keyClicks(field->editor(), QStringLiteral("xyz"));
        QCOMPARE(field->text(), QStringLiteral("kept"));
        field->setUserInteractionEnabled(true);
        QVERIFY(field->becomeFirstResponder());
        QTest::keyClicks(field->editor(), QStringLiteral("!"));
        QCOMPARE(field->text(), QStringLiteral("kept!"));
    }

    void spinnerHidesWhenStopped() {
        QWidget window;
        auto* spinner = new kit::ActivityIndicatorView(&window);
        window.show();
        QVERIFY(!spinner->isVisible());
        spinner->startAnimating();
        QVERIFY(spinner->isAnimating());
        QVERIFY(spinner->isVisible());
        spinner->stopAnimating();
        QVERIFY(!spinner->isAnimating());
        QVERIFY(!spinner->isVisible());
        spinner->setHidesWhenStopped(false);
        QVERIFY(spinner->isVisible());
    }

    void keyboardSpacerGivesTheFormRoom() {
        kit::ScrollView scroll;
        scroll.resize(320, 200);
        auto* form = new QWidget;
        form->setMinimumHeight(150);
        scroll.contentLayout()->addWidget(form);
        scroll.show();
        scroll.layoutIfNeeded();
        QCOMPARE(scroll.keyboardSpacer()->height(), 0);
        scroll.setKeyboardSpacerHeight(216);
        scroll.layoutIfNeeded();
        QCOMPARE(scroll.keyboardSpacerHeight(), 216);
        QCOMPARE(scroll.keyboardSpacer()->height(), 216);
        // Form and spacer no longer fit: the content scrolls.
        QVERIFY(scroll.contentView()->height() >= 150 + 216);
        scroll.setKeyboardSpacerHeight(-5);
        QCOMPARE(scroll.keyboardSpacerHeight(), 0);
    }

    void mailtoLinkKeepsEveryText_data() {
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain") << "support@vortelane.com"
                               << "Need Help Signing In"
                               << "I need help signing in.";
        QTest::newRow("delimiters") << "help+desk@studio.example"
                                    << "a&b=c?d#e"
                                    << "line one\nline two 100% + more";
        QTest::newRow("non-ASCII") << "ana@example.com"
                                   << "Ayuda — inicio"
                                   << "Grüße, Tomás";
    }

    void mailtoLinkKeepsEveryText() {
        QFETCH(QString, recipient);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        const QUrl url = kit::MailComposer::mailtoUrl({recipient}, subject, body);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), recipient);
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), subject);
        QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
        QCOMPARE(query.queryItems().size(), 2);
        // The text form a mail program receives is plain ASCII.
        const QString text = url.toString(QUrl::FullyEncoded);
        QVERIFY(text.startsWith(QStringLiteral("mailto:")));
        QVERIFY(text.contains(QStringLiteral("?subject=")));
        for (const QChar c : text)
            QVERIFY(c.unicode() > 32 && c.unicode() < 127);
    }

    void mailProgramFoundOnTheDesktop_data() {
        QTest::addColumn<int>("folder"); // -1: none
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("found");
        const QByteArray defaults =
            "[Default Applications]\nx-scheme-handler/mailto=mail.desktop;\n";
        QTest::newRow("nothing") << -1 << "" << QByteArray() << false;
        QTest::newRow("user's defaults") << 0 << "mimeapps.list" << defaults << true;
        QTest::newRow("system defaults") << 1 << "mimeapps.list" << defaults << true;
        QTest::newRow("data defaults")
            << 3 << "applications/mimeapps.list"
            << QByteArray("[Added Associations]\nx-scheme-handler/mailto=mail.desktop\n") << true;
        QTest::newRow("application cache")
            << 2 << "applications/mimeinfo.cache"
            << QByteArray("[MIME Cache]\nx-scheme-handler/mailto=mail.desktop;\n") << true;
        QTest::newRow("removed only")
            << 0 << "mimeapps.list"
            << QByteArray("[Removed Associations]\nx-scheme-handler/mailto=mail.desktop\n")
            << false;
        QTest::newRow("empty entry") << 0 << "mimeapps.list"
                                     << QByteArray("[Default Applications]\n"
                                                   "x-scheme-handler/mailto=\n")
                                     << false;
        QTest::newRow("other scheme") << 0 << "mimeapps.list"
                                      << QByteArray("[Default Applications]\n"
                                                    "x-scheme-handler/https=web.desktop\n")
                                      << false;
    }

    void mailProgramFoundOnTheDesktop() {
        QFETCH(int, folder);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        PrivateDesktop desktop;
        if (folder >= 0)
            desktop.write(QDir(desktop.path(folder)).filePath(file), content);
        QCOMPARE(kit::MailComposer::canSendMail(), found);
    }

    void composeHandsTheLinkToTheHandler() {
        PrivateDesktop desktop;
        UrlCatcher catcher;
        kit::MailComposer::setUrlHandler(&catcher, "handle");
        QVERIFY(kit::MailComposer::canSendMail());
        QVERIFY(kit::MailComposer::compose({QStringLiteral("a@b.example")}, QStringLiteral("S"),
                                           QStringLiteral("B")));
        QCOMPARE(catcher.urls,
                 QList<QUrl>{kit::MailComposer::mailtoUrl(
                     {QStringLiteral("a@b.example")}, QStringLiteral("S"), QStringLiteral("B"))});
        kit::MailComposer::unsetUrlHandler();
        QVERIFY(!kit::MailComposer::canSendMail());
    }
};

QTEST_MAIN(FormControlsTest)
#include "tst_formcontrols.moc"
