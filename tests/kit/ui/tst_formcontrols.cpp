/*
 * Drives a text field, a scroll view and the mail composer with shown widgets, simulated keys and
 * files on disk. The field tests type into the inner editor and read the result back from the
 * surrounding TextField. The mail tests redirect the XDG variables to temporary folders, so the
 * files a test writes decide whether a mail program is found. For that, PrivateDesktop has to
 * exist before canSendMail() is asked, and UrlOpenerCapture before a message is composed.
 */
#include "kit/ui/MailComposer.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/UrlOpener.h"

#include "support/UrlOpenerCapture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

class ReturnRecorder : public kit::TextFieldDelegate {
public:
    // Keeps repeats and order, so a Return reported twice would show up as two entries.
    QList<kit::TextField*> returned;
    bool textFieldShouldReturn(kit::TextField* textField) override {
        returned.append(textField);
        return true;
    }
};

/// Private XDG folders for one test; the previous values come back afterwards.
class PrivateDesktop {
public:
    // Saves the old value before overwriting it, since the destructor has no other source for it.
    // The four variables end up at the subfolders "0" to "3" of the temporary folder, which start
    // out empty.
    PrivateDesktop() {
        for (int i = 0; i < 4; ++i) {
            m_saved[i] = qgetenv(Variables[i]);
            QDir().mkpath(path(i));
            qputenv(Variables[i], path(i).toUtf8());
        }
    }
    ~PrivateDesktop() {
        // A null array means the variable was not set at all, an empty one that it was set to
        // nothing. Unsetting in the first case keeps that difference for the tests that follow.
        for (int i = 0; i < 4; ++i)
            m_saved[i].isNull() ? qunsetenv(Variables[i]) : qputenv(Variables[i], m_saved[i]);
    }
    /// 0: config home, 1: config dirs, 2: data home, 3: data dirs.
    QString path(int i) const { return QDir(m_dir.path()).filePath(QString::number(i)); }
    // Creates missing parents first, because names such as "applications/mimeapps.list" contain a
    // subfolder. The file is closed when `out` goes out of scope, so the content is on disk once
    // this returns. A failed check in here leaves only this helper, not the calling test.
    void write(const QString& file, const QByteArray& content) {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }

private:
    static constexpr const char* Variables[4] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                                 "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    // Outlives the destructor's body, so the variables are restored before the folders are
    // deleted.
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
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
        // Exactly one entry: typing the three letters must not reach the delegate, only Return
        // does.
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
        // Locking takes the focus away and refuses it afterwards, but isEnabled() stays true, so
        // the field is not drawn in the disabled style.
        field->setUserInteractionEnabled(false);
        QVERIFY(field->isEnabled());
        QVERIFY(!field->isFirstResponder());
        QVERIFY(!field->becomeFirstResponder());
        // The keys are sent straight to the editor, whether it has focus or not, so losing focus
        // alone would not keep the text unchanged.
        QTest::keyClicks(field->editor(), QStringLiteral("xyz"));
        QCOMPARE(field->text(), QStringLiteral("kept"));
        field->setUserInteractionEnabled(true);
        QVERIFY(field->becomeFirstResponder());
        QTest::keyClicks(field->editor(), QStringLiteral("!"));
        QCOMPARE(field->text(), QStringLiteral("kept!"));
    }

    void keyboardSpacerGivesTheFormRoom() {
        kit::ScrollView scroll;
        scroll.resize(320, 200);
        auto* form = new QWidget;
        // 150 fits into the 200 high view on its own; with the spacer the content needs 150 + 216
        // = 366.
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
        // Negative heights are clamped: -5 is stored as 0.
        scroll.setKeyboardSpacerHeight(-5);
        QCOMPARE(scroll.keyboardSpacerHeight(), 0);
    }

    void mailProgramFoundOnTheDesktop_data() {
        // An index for PrivateDesktop::path(); the file name in the next column is relative to
        // that folder.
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
        // An entry under the removed associations names a program too, but must not count as
        // having one.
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
        // Set up even for the "nothing" row, whose folder of -1 writes no file and leaves all four
        // folders empty.
        PrivateDesktop desktop;
        if (folder >= 0)
            desktop.write(QDir(desktop.path(folder)).filePath(file), content);
        QCOMPARE(kit::MailComposer::canSendMail(), found);
    }

    void composeHandsTheLinkToTheDesktop() {
        PrivateDesktop desktop;
        // Has to be false first, otherwise the true below would not prove that the capture made
        // the difference.
        QVERIFY(!kit::MailComposer::canSendMail());
        UrlOpenerCapture capture;
        // A hook in the desktop's place counts as a mail program.
        QVERIFY(kit::MailComposer::canSendMail());
        QVERIFY(kit::MailComposer::compose(QStringLiteral("a@b.example"), QStringLiteral("S & T"),
                                           QStringLiteral("B")));
        // Expects one URL and no more. The ampersand in the subject matters because a bare one
        // separates fields in a mailto link.
        QCOMPARE(capture.urls(),
                 QList<QUrl>{kit::mailtoUrl(QStringLiteral("a@b.example"), QStringLiteral("S & T"),
                                            QStringLiteral("B"))});
    }
};

QTEST_MAIN(FormControlsTest)
#include "tst_formcontrols.moc"
