/*
 * Checks readPngImage() against Qt's own reader, pixel by pixel, and checks that missing, foreign
 * or truncated files give a null image. The data functions prepare the inputs from one painted
 * sample, and the files live in a temporary directory that both tests share and that is removed
 * with the test object.
 */
#include "kit/ui/PngImage.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using kit::readPngImage;

class TestPngImage : public QObject {
    Q_OBJECT
private slots:
    void readsWhatQtReads_data();
    void readsWhatQtReads();
    void anythingElseIsNull_data();
    void anythingElseIsNull();

private:
    QTemporaryDir m_dir;
};

namespace {

/// A picture with every kind of pixel a launch image or icon may hold.
QImage sample(QImage::Format format) {
    // At 37 pixels wide, a row of one-byte grey pixels is padded to 40 bytes in a QImage, so width
    // and row length differ.
    QImage image(37, 23, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 37, 23);
    gradient.setColorAt(0, QColor(0x2b, 0x1f, 0x4a));
    gradient.setColorAt(1, QColor(0x17, 0x6b, 0x74, 0x80));
    // Covers only 30 by 20 pixels; with an alpha format the rest stays fully transparent and the
    // gradient fades to half transparent.
    painter.fillRect(QRect(0, 0, 30, 20), gradient);
    painter.setPen(QColor(0xf2, 0xee, 0xfa));
    painter.drawEllipse(QRect(5, 3, 20, 15));
    return image;
}

} // namespace

void TestPngImage::readsWhatQtReads_data() {
    QTest::addColumn<QString>("path");
    // Opaque pictures come out opaque (no blending when drawn).
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("launch image (RGB)")
        << QStringLiteral(VL_RESOURCES_DIR "/images/welcome_375x667-750h@2x.png")
        << QImage::Format_RGB32;
    const QString rgb = m_dir.filePath(QStringLiteral("rgb.png"));
    const QString alpha = m_dir.filePath(QStringLiteral("alpha.png"));
    const QString grey = m_dir.filePath(QStringLiteral("grey.png"));
    QVERIFY(sample(QImage::Format_RGB32).save(rgb, "PNG"));
    QVERIFY(sample(QImage::Format_ARGB32).save(alpha, "PNG"));
    QVERIFY(sample(QImage::Format_RGB32).convertToFormat(QImage::Format_Grayscale8).save(grey));
    QTest::newRow("opaque") << rgb << QImage::Format_RGB32;
    QTest::newRow("with transparency") << alpha << QImage::Format_ARGB32;
    QTest::newRow("grey") << grey << QImage::Format_RGB32;
}

void TestPngImage::readsWhatQtReads() {
    QFETCH(QString, path);
    QFETCH(QImage::Format, format);
    const QImage expected = QImage(path).convertToFormat(format);
    // A failed load stays null through the conversion and is caught here.
    QVERIFY(!expected.isNull());
    const QImage read = readPngImage(path);
    QCOMPARE(read.size(), expected.size());
    QCOMPARE(read.format(), format);
    QCOMPARE(read, expected);
}

void TestPngImage::anythingElseIsNull_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QByteArray png;
    {
        // The inner scope closes the buffer before its bytes are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(sample(QImage::Format_RGB32).save(&buffer, "PNG"));
    }
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("text") << QByteArray("not an image at all");
    // The length is given because the fifth byte is zero and would otherwise end the string.
    QTest::newRow("a JPEG's start") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
    QTest::newRow("cut short") << png.left(png.size() / 2);
}

void TestPngImage::anythingElseIsNull() {
    QFETCH(QByteArray, content);
    // The row's name serves as the file name, so no row finds another's file.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    if (!content.isEmpty()) {
        // Leaving this block closes the file, so its content is written out before it is read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QVERIFY(readPngImage(path).isNull());
}

QTEST_MAIN(TestPngImage)
#include "tst_pngimage.moc"
