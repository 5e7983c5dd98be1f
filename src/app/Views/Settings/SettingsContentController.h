#pragma once

#include "kit/ui/ViewController.h"

#include <QString>

#include <optional>

namespace kit {
class HtmlArticleView;
}

/// A page of the settings showing an HTML document of the bundle (Privacy, Terms) in the
/// brand's text font at 15 px, #333, on white. The page loads nothing the document names.
/// Without a document it says that the page is not available.
class SettingsContentController : public kit::ViewController {
    Q_OBJECT
public:
    static inline const QString UnavailableHtml =
        QStringLiteral("<p>This page is not available.</p>");
    /// The space around the document's text, as a web page's body has by default.
    static constexpr int PageMargin = 8;

    SettingsContentController(const QString& title, const std::optional<QString>& content,
                              QObject* parent = nullptr);

    const std::optional<QString>& content() const { return m_content; }
    kit::HtmlArticleView* webView() const { return m_webView; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::optional<QString> m_content;
    kit::HtmlArticleView* m_webView = nullptr;
};
