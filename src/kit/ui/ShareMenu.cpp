/*
 * Offers a menu with two entries that send the same content to the clipboard or to a mail, both
 * taking their text from sharedText.
 */
#include "kit/ui/ShareMenu.h"

#include "kit/ui/UrlOpener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kit {

ShareMenu::ShareMenu(ShareContent content, QWidget* parent)
    : QMenu(parent), m_content(std::move(content)) {
    // The menu is deleted once it closes, so a caller must not keep a pointer to it beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    m_copy = addAction(QString::fromLatin1(CopyTitle));
    m_email = addAction(QString::fromLatin1(EmailTitle));
    connect(m_copy, &QAction::triggered, this, [this] {
        copy(m_content);
        emit shared(QString::fromLatin1(CopyTitle));
    });
    connect(m_email, &QAction::triggered, this, [this] {
        email(m_content);
        emit shared(QString::fromLatin1(EmailTitle));
    });
}

QString ShareMenu::sharedText(const ShareContent& content) {
    QStringList parts;
    if (!content.text.isEmpty())
        parts << content.text;
    if (content.link.isValid() && !content.link.isEmpty())
        parts << content.link.toString();
    // Empty parts were left out above, so a lone link gets no blank line before it.
    return parts.join(QLatin1Char('\n'));
}

void ShareMenu::copy(const ShareContent& content) {
    auto* data = new QMimeData;
    const QString text = sharedText(content);
    if (!text.isEmpty())
        data->setText(text);
    if (content.link.isValid() && !content.link.isEmpty())
        data->setUrls({content.link});
    if (!content.image.isNull())
        data->setImageData(content.image);
    // The clipboard takes ownership of the data, which is why it is not deleted here. Content with
    // nothing in it still replaces what the clipboard held.
    QGuiApplication::clipboard()->setMimeData(data);
}

bool ShareMenu::email(const ShareContent& content) {
    return UrlOpener::open(mailtoUrl({}, content.subject, sharedText(content)));
}

} // namespace kit
