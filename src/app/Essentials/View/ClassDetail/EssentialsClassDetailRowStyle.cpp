/*
 * Resolves the rows' fonts through the brand service, wraps them with a colour in a Markdown
 * parser and uses it to put text on a node. Fonts fall back step by step, from the icon font to
 * the text font to a default QFont at the asked size. The screen size type picks its source by the
 * calling thread.
 */
#include "Essentials/View/ClassDetail/EssentialsClassDetailRowStyle.h"

#include "Services/Brand/BrandService.h"

#include "kit/core/CssColor.h"
#include "kit/core/MainQueue.h"
#include "kit/ui/DisplayNode.h"
#include "kit/ui/Screen.h"

namespace EssentialsClassDetailRowStyle {

namespace {
QFont sized(QFont font, int points) {
    font.setPointSizeF(points);
    return font;
}
} // namespace

QFont textFont(int points) {
    if (const auto font = BrandService::shared().textFontForSize(points))
        return *font;
    return sized(QFont(), points);
}

QFont iconFont(int points) {
    if (const auto font = BrandService::shared().iconFontForSize(points))
        return *font;
    return textFont(points);
}

kit::MarkdownParser parserWithTextColor(const QString& hexColor, int fontSize, bool isText) {
    // A colour that cannot be read becomes black rather than failing.
    const QColor color = kit::CssColor::read(hexColor).value_or(QColor(Qt::black));
    if (!isText) {
        const QFont icon = iconFont(fontSize);
        // The icon font fills the regular, italic and bold slots, so emphasis in the text does not
        // switch fonts.
        return kit::MarkdownParser::withSize(icon, icon, icon, color, fontSize);
    }
    BrandService& brand = BrandService::shared();
    return kit::MarkdownParser::withSize(textFont(fontSize), brand.italicTextFontForSize(fontSize),
                                         brand.boldTextFontForSize(fontSize), color, fontSize);
}

void applyText(const std::optional<QString>& text, kit::TextDisplayNode* node,
               const kit::MarkdownParser& parser) {
    if (!text)
        return;
    node->setAttributedText(parser.attributedString(*text));
}

void applyPlainText(const std::optional<QString>& text, kit::TextDisplayNode* node,
                    const QFont& font, const QColor& color) {
    if (!text)
        return;
    node->setAttributedText(
        kit::MarkdownParser(font, std::nullopt, std::nullopt, color).plainAttributedString(*text));
}

} // namespace EssentialsClassDetailRowStyle

EssentialsClassDetailScreenSize EssentialsClassDetailScreenSize::current() {
    return EssentialsClassDetailScreenSize(kit::Screen::main().bounds().size());
}

QSizeF EssentialsClassDetailScreenSize::size() const {
    // A worker keeps getting the size given at construction, even after the window has changed.
    return kit::main::isMainThread() ? kit::Screen::main().bounds().size() : m_taken;
}
