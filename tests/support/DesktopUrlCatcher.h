#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

/// Takes the desktop's place for the links of one scheme while it lives (a URL handler of
/// QDesktopServices), below kit::UrlOpener: the app still sees the desktop as it is (no
/// hook of the opener counts as a mail program), and every link of that scheme that reaches
/// the desktop is caught here instead of launching a program.
class DesktopUrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit DesktopUrlCatcher(const QString& scheme);
    ~DesktopUrlCatcher() override;

    const QList<QUrl>& urls() const { return m_urls; }

private slots:
    void open(const QUrl& url);

private:
    QString m_scheme;
    QList<QUrl> m_urls;
};
