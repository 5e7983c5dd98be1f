#include "kit/ui/HtmlArticleView.h"

#include "kit/ui/SealedTextDocument.h"
#include "kit/ui/UrlOpener.h"

#include <QRegularExpression>
#include <QTextDocument>

namespace kit {

HtmlArticleView::HtmlArticleView(QWidget* parent) : QTextBrowser(parent) {
    setDocument(new SealedTextDocument(this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return;
        if (UrlOpener::open(url))
            emit linkOpened(url);
    });
}

QVariant HtmlArticleView::loadResource(int, const QUrl& name) {
    m_refused.append(name);
    return {};
}

QString HtmlArticleView::cssString(const QString& family) {
    QString escaped;
    escaped.reserve(family.size() + 2);
    escaped += QLatin1Char('"');
    for (const QChar c : family) {
        switch (c.unicode()) {
        case '"':
        case '\\':
        case '\'':
            escaped += QLatin1Char('\\');
            escaped += c;
            break;
        case '<':
            escaped += QStringLiteral("\\3c ");
            break;
        case '>':
            escaped += QStringLiteral("\\3e ");
            break;
        case '&':
            escaped += QStringLiteral("\\26 ");
            break;
        case '\n':
        case '\r':
        case '\f':
            escaped += QLatin1Char(' ');
            break;
        default:
            if (c.unicode() >= 0x20)
                escaped += c;
        }
    }
    escaped += QLatin1Char('"');
    return escaped;
}

QString HtmlArticleView::framedHtml(const QString& bodyHtml, const ArticleStyle& style) {
    // Qt's HTML import applies a body rule only to an explicit body element, so the frame
    // opens one; the article's HTML follows the style element directly inside it.
    return QStringLiteral("<html><head><style type=\"text/css\">\n"
                          "    body {\n"
                          "        font-size: %1px;\n"
                          "        font-family: %2;\n"
                          "        color: %3;\n"
                          "    }\n"
                          "</style></head><body>")
               .arg(QString::number(style.fontPixelSize), cssString(style.fontFamily),
                    style.color.name()) +
           bodyHtml + QStringLiteral("</body></html>");
}

void HtmlArticleView::setArticle(const QString& bodyHtml, const ArticleStyle& style) {
    // Qt's import reads an unclosed <link> (valid HTML) as holding the rest of the document,
    // which then never shows; what a link names is never loaded, so the tags go.
    static const QRegularExpression linkTag(QStringLiteral("<link\\b[^>]*>"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString body = bodyHtml;
    body.remove(linkTag);
    // Read into a document without a layout, so that no image is drawn (or its file read)
    // before the images are taken out; then it replaces the shown one.
    auto* document = new SealedTextDocument(this);
    // The text goes through UTF-8 as the HTML import reads a document.
    document->setHtml(QString::fromUtf8(framedHtml(body, style).toUtf8()));
    document->replaceImagesWithText();
    QTextDocument* shown = this->document();
    setDocument(document);
    if (shown && shown->parent() == this)
        delete shown;
    m_refused = document->refusedResources();
}

} // namespace kit
