/*
 * Shows one HTML text as a scrollable page under a given title. loadView creates the article view,
 * which viewDidLoad fills and viewWillAppear recolours, so it has to exist before either runs.
 */
#include "Views/Settings/SettingsContentController.h"

#include "Services/Brand/BrandService.h"

#include "kit/ui/HtmlArticleView.h"

#include <QTextDocument>
#include <QVBoxLayout>

SettingsContentController::SettingsContentController(const QString& title,
                                                     const std::optional<QString>& content,
                                                     QObject* parent)
    : kit::ViewController(parent), m_content(content) {
    setTitle(title);
}

void SettingsContentController::loadView() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webView = new kit::HtmlArticleView(view);
    layout->addWidget(m_webView);
    setView(view);
}

void SettingsContentController::viewDidLoad() {
    kit::ArticleStyle style;
    // Only the family comes from the brand's font, as the size is set in pixels below. Without a
    // brand font the style keeps its default family.
    if (const auto font = BrandService::shared().textFontForSize(15))
        style.fontFamily = font->family();
    style.fontPixelSize = 15;
    style.color = QColor(0x33, 0x33, 0x33);
    // Absent content is replaced by UnavailableHtml, while an empty but present string is shown as
    // it is.
    m_webView->setArticle(m_content.value_or(UnavailableHtml), style);
    // The page's body keeps the margin a web page has by default.
    m_webView->document()->setDocumentMargin(PageMargin);
}

void SettingsContentController::viewWillAppear(bool animated) {
    BrandService::shared().themeNavigation(navigationController(), animated);
    // The palette is changed on a copy, so it takes effect only once it is set back on the view.
    QPalette palette = m_webView->palette();
    palette.setColor(QPalette::Base, Qt::white);
    m_webView->setPalette(palette);
}
