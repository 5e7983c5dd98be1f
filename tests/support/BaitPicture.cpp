/*
 * Lays out one picture in three reachable forms, a file, a data URL and a loopback server, and
 * reports which of the file and the server were approached. A test puts the addresses into its
 * content with expand, lets the app handle it, then asks touched.
 */
#include "support/BaitPicture.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>

BaitPicture::BaitPicture() {
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(color());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QFile file(path());
    if (file.open(QIODevice::WriteOnly))
        file.write(png);
    file.close();
    m_dataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // With no port given the system picks a free one, which serverBase reads back.
    m_server.listen(QHostAddress::LocalHost);
    // Watched from here: writing the picture above was the test's own opening.
    m_watch = std::make_unique<FileAccessWatch>(m_folder.path());
}

bool BaitPicture::isReady() const {
    return m_folder.isValid() && QFile::exists(path()) && m_server.isListening() &&
           m_watch->isWatching();
}

QString BaitPicture::path() const {
    return m_folder.filePath(QStringLiteral("picture.png"));
}

QString BaitPicture::serverBase() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

QString BaitPicture::expand(QString text) const {
    // The replacements run in sequence over the whole text, so every occurrence of a marker is
    // replaced.
    return text.replace(QStringLiteral("%1"), folder())
        .replace(QStringLiteral("%2"), serverBase())
        .replace(QStringLiteral("%3"), m_dataUrl);
}

QStringList BaitPicture::touched() {
    QStringList what = m_watch->takeOpenedFiles();
    // A zero wait also notices a connection the event loop has not yet delivered.
    if (m_server.hasPendingConnections() || m_server.waitForNewConnection(0))
        what.append(QStringLiteral("a connection to the server"));
    // Drained so that the next call reports new connections alone.
    while (QTcpSocket* socket = m_server.nextPendingConnection())
        socket->deleteLater();
    return what;
}
