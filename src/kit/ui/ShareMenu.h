#pragma once

#include <QImage>
#include <QMenu>
#include <QUrl>

namespace kit {

/// What is shared: a text, a link and an image (each may be empty), and the subject of a mail.
struct ShareContent {
    QString text;
    QUrl link;
    QImage image;
    QString subject;
};

/// The desktop's stand-in for a share sheet: a menu offering "Copy" (the text and link as
/// text, the link as a URL and the image, together on the clipboard) and "E-mail" (a
/// `mailto:` URL with the subject and a body of the text and the link, opened through
/// `UrlOpener`). Show it with `popup` (it never blocks). Main thread only.
class ShareMenu : public QMenu {
    Q_OBJECT
public:
    explicit ShareMenu(ShareContent content, QWidget* parent = nullptr);

    const ShareContent& content() const { return m_content; }
    QAction* copyAction() const { return m_copy; }
    QAction* emailAction() const { return m_email; }

    /// The text put on the clipboard and into the mail: the text, then the link on its own
    /// line (either may be missing).
    static QString sharedText(const ShareContent& content);
    /// Puts the content on the clipboard.
    static void copy(const ShareContent& content);
    /// Opens the mail for the content; false when the desktop could not.
    static bool email(const ShareContent& content);

    static constexpr auto CopyTitle = "Copy";
    static constexpr auto EmailTitle = "E-mail";

signals:
    /// One of the two was chosen and done ("Copy" or "E-mail").
    void shared(const QString& title);

private:
    ShareContent m_content;
    QAction* m_copy = nullptr;
    QAction* m_email = nullptr;
};

} // namespace kit
