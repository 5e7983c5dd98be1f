#pragma once

#include "support/FileAccessWatch.h"

#include <QColor>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

/// A real picture for content to point at, that must be neither read nor drawn: a loud
/// magenta file in a folder of its own (watched for openings from the start), the same picture
/// as a data URL, and a loopback server that would answer a fetch.
class BaitPicture {
public:
    static QColor color() { return Qt::magenta; }

    BaitPicture();

    bool isReady() const;
    QString folder() const { return m_folder.path(); }
    /// The picture file's path.
    QString path() const;
    QString dataUrl() const { return m_dataUrl; }
    /// "http://127.0.0.1:<port>" of the server.
    QString serverBase() const;

    /// `text` with "%1" replaced by the folder, "%2" by the server's base and "%3" by the
    /// data URL.
    QString expand(QString text) const;

    /// What reached the picture since the last call: the names of the folder's files that were
    /// opened and a connection to the server; empty when nothing did.
    QStringList touched();

private:
    QTemporaryDir m_folder;
    QString m_dataUrl;
    QTcpServer m_server;
    std::unique_ptr<FileAccessWatch> m_watch;
};
