// The bundled fonts and back arrows: each font file loads under the names the brands use, the
// icon fonts draw every icon the screens show, and the back arrows are valid 22 x 22 images.
#include "kit/core/Bundle.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <QTest>
#include <QtEndian>

namespace {

// The characters the screens draw in the brand's icon font, and a space.
const char32_t kIconCharacters[] = {0x23EE, 0x23ED, 0x1F4F9, 0x266B, 0x25BB, 0x2551,
                                    0x25B6, 0x25B3, 0x26A0,  0x2139, 0xEE00};

// Gives an empty string when the bundle has no such file; fonts() checks for that first, so a
// missing file is reported by its name.
QString fontPath(const QString& name) {
    return kit::Bundle::main().pathForResource(name, QStringLiteral("ttf")).value_or(QString());
}

// The PostScript name (name ID 6) from the font's "name" table.
QString postScriptName(const QRawFont& font) {
    const QByteArray table = font.fontTable("name");
    // A read past the end gives 0. A font without the table thus has a count of 0, skips the loop
    // and gets an empty name.
    const auto u16 = [&](qsizetype at) -> quint16 {
        return at + 2 <= table.size() ? qFromBigEndian<quint16>(table.constData() + at) : 0;
    };
    const int count = u16(2);
    const int strings = u16(4);
    for (int i = 0; i < count; ++i) {
        // The records follow a header of 6 bytes and take 12 each, so the third one (i = 2) starts
        // at byte 30. The ID is 6 bytes into a record, the length 8 and the text's offset 10.
        const qsizetype record = 6 + 12 * qsizetype(i);
        if (u16(record + 6) != 6)
            continue;
        // The offset counts from the start of the string storage, not of the table, so `strings`
        // is added. mid() shortens a length that runs past the end.
        const QByteArray text = table.mid(strings + u16(record + 10), u16(record + 8));
        const quint16 platform = u16(record);
        // Platforms 0 (Unicode) and 3 (Windows) store big-endian UTF-16; read as Latin-1, each
        // letter would come with a zero byte before it. The first record with the right ID
        // decides.
        if (platform == 0 || platform == 3) {
            QStringDecoder utf16(QStringDecoder::Utf16BE);
            return utf16(text);
        }
        return QString::fromLatin1(text);
    }
    return {};
}

int inkedPixels(const QString& svgPath) {
    QImage image(22, 22, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so without this leftover memory would be counted as
    // ink.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Fills the whole image. At 22 x 22 that is one pixel for each unit of the arrows' view box.
    QSvgRenderer(svgPath).render(&painter);
    painter.end();
    int inked = 0;
    // Any alpha above 0 counts, soft edges included, so the number is a measure for comparing two
    // drawings and not an exact area.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return inked;
}

} // namespace

class FontResourcesTest : public QObject {
    Q_OBJECT

private slots:
    void fonts_data() {
        QTest::addColumn<QString>("postScript");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::newRow("Lato-Regular") << "Lato-Regular"
                                      << "Lato" << false << false;
        QTest::newRow("Lato-Bold") << "Lato-Bold"
                                   << "Lato" << true << false;
        QTest::newRow("Lato-Italic") << "Lato-Italic"
                                     << "Lato" << false << true;
        QTest::newRow("Lato-BoldItalic") << "Lato-BoldItalic"
                                         << "Lato" << true << true;
        QTest::newRow("vl-icons-1") << "vl-icons-1"
                                    << "vl-icons-1" << false << false;
        QTest::newRow("vl-icons-2") << "vl-icons-2"
                                    << "vl-icons-2" << false << false;
    }

    // Each file is the bundle resource named after its PostScript name.
    void fonts() {
        QFETCH(QString, postScript);
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        const QString path = fontPath(postScript);
        QVERIFY2(!path.isEmpty(), qPrintable(postScript));
        // Gives -1 when the file cannot be loaded. On success the font stays registered for the
        // rest of the process.
        const int id = QFontDatabase::addApplicationFont(path);
        QVERIFY(id >= 0);
        // Exactly one family per file: a second one would make the lists differ.
        QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{family});

        // Read straight from the file, without the font database, so these checks cannot be met by
        // another installed font of the same family.
        const QRawFont raw(path, 20);
        QVERIFY(raw.isValid());
        QCOMPARE(postScriptName(raw), postScript);
        QCOMPARE(raw.familyName(), family);
        QCOMPARE(raw.weight() >= QFont::Bold, bold);
        QCOMPARE(raw.style() == QFont::StyleItalic, italic);
    }

    void iconGlyphs_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("regular") << "vl-icons-1";
        QTest::newRow("thin") << "vl-icons-2";
    }

    // Every icon has an outline of its own, found both in the file and through the family name
    // the brand gives.
    void iconGlyphs() {
        QFETCH(QString, name);
        const QRawFont raw(fontPath(name), 40);
        QVERIFY(raw.isValid());
        // Has to come before the QFont below, which finds the font by its family name only once it
        // is registered.
        QVERIFY(QFontDatabase::addApplicationFont(fontPath(name)) >= 0);
        const QFontMetrics metrics(QFont(name, 40));
        // A space has no outline, so it is only checked for being there and is left out of the
        // loop's outline check.
        QVERIFY(raw.supportsCharacter(QChar(u' ')));
        for (char32_t c : kIconCharacters) {
            // Made from the full code point: 0x1F4F9 does not fit in one QChar and becomes two,
            // yet it must still give a single glyph below.
            const QString text = QString::fromUcs4(&c, 1);
            QVERIFY2(raw.supportsCharacter(uint(c)), qPrintable(text));
            // The line above asks the file; this one asks the font that the family name leads to.
            QVERIFY2(metrics.inFontUcs4(uint(c)), qPrintable(text));
            const QList<quint32> glyphs = raw.glyphIndexesForString(text);
            QCOMPARE(glyphs.size(), 1);
            QVERIFY2(!raw.pathForGlyph(glyphs.first()).isEmpty(), qPrintable(text));
        }
    }

    // The thin set draws the same icons differently.
    void thinIconsDifferFromRegular() {
        const QRawFont regular(fontPath(QStringLiteral("vl-icons-1")), 40);
        const QRawFont thin(fontPath(QStringLiteral("vl-icons-2")), 40);
        // Outlines are compared, not glyph numbers, which could differ between two files with the
        // same drawing. value(0) falls back to glyph 0 if the list is empty.
        for (char32_t c : kIconCharacters) {
            const QString text = QString::fromUcs4(&c, 1);
            QVERIFY2(regular.pathForGlyph(regular.glyphIndexesForString(text).value(0)) !=
                         thin.pathForGlyph(thin.glyphIndexesForString(text).value(0)),
                     qPrintable(text));
        }
    }

    void backArrows() {
        const auto path = [](const char* name) {
            return kit::Bundle::main()
                .pathForResource(QString::fromLatin1(name), QStringLiteral("svg"))
                .value_or(QString());
        };
        const QString regular = path("vl-icons-1-back");
        const QString thin = path("vl-icons-2-back");
        for (const QString& file : {regular, thin}) {
            QVERIFY(!file.isEmpty());
            QSvgRenderer renderer(file);
            QVERIFY(renderer.isValid());
            QCOMPARE(renderer.viewBox(), QRect(0, 0, 22, 22));
        }
        // Both arrows are drawn at the same size, so fewer inked pixels mean thinner strokes. The
        // check for more than 0 keeps a blank picture from passing as the thinner one.
        const int regularInk = inkedPixels(regular);
        const int thinInk = inkedPixels(thin);
        QVERIFY(thinInk > 0);
        QVERIFY2(thinInk < regularInk,
                 qPrintable(QStringLiteral("%1 vs %2").arg(thinInk).arg(regularInk)));
    }
};

QTEST_MAIN(FontResourcesTest)
#include "tst_fontresources.moc"
