#pragma once

#include <QColor>
#include <QTextBrowser>
#include <QUrl>

namespace kit {

/// The look an article body's style frame gives it.
struct ArticleStyle {
    QString fontFamily;
    int fontPixelSize = 15;
    QColor color = QColor(0x33, 0x33, 0x33);
};

/// Shows an HTML article body (a guide, the unlock text) with Qt's HTML import, inside a
/// style frame: one rule for body with the font size, the font family and the colour, in
/// that order, followed by the body. The view reads no file and fetches no URL that the HTML
/// names (`file:`, absolute or relative paths, `qrc:`, `data:` or network addresses): style
/// sheets, backgrounds and other resources come back empty, and an image shows its
/// alternative text (see SealedTextDocument). A click on an http or https link opens it in
/// the desktop's browser through `UrlOpener`; other links do nothing. Main thread only.
class HtmlArticleView : public QTextBrowser {
    Q_OBJECT
public:
    explicit HtmlArticleView(QWidget* parent = nullptr);

    /// Shows `bodyHtml` inside the style frame of `style` (its <link> tags left out).
    void setArticle(const QString& bodyHtml, const ArticleStyle& style);

    /// The frame and body as one HTML text. The font family is written as a quoted CSS string
    /// whose quotes, backslashes, angle brackets and line breaks are escaped, so that no font
    /// name can end the rule or the style element.
    static QString framedHtml(const QString& bodyHtml, const ArticleStyle& style);
    /// `family` as a quoted CSS string.
    static QString cssString(const QString& family);

    /// Resources the HTML asked for and did not get, in order (for tests and diagnostics).
    const QList<QUrl>& refusedResources() const { return m_refused; }

    QVariant loadResource(int type, const QUrl& name) override;

signals:
    /// An http(s) link was clicked and handed to the desktop.
    void linkOpened(const QUrl& url);

private:
    QList<QUrl> m_refused;
};

} // namespace kit
