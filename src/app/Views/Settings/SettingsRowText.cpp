/*
 * Chooses brand fonts for the settings rows, wraps them in Markdown parsers, and uses such a
 * parser to put styled or literal text into a node. The brand service is asked again on each
 * parser request, so no font is kept here.
 */
#include "Views/Settings/SettingsRowText.h"

#include "Services/Brand/BrandService.h"

#include "kit/ui/DisplayNode.h"
#include "kit/ui/FontRegistry.h"

namespace SettingsRowText {

kit::MarkdownParser textParser(const QColor& color, int points) {
    const BrandService& brand = BrandService::shared();
    const QFont paragraph =
        brand.textFontForSize(points).value_or(kit::FontRegistry::systemFont(points));
    // Italic and bold are handed over as the brand service returns them, while the paragraph font
    // has already been resolved to a usable one.
    return kit::MarkdownParser::withSize(paragraph, brand.italicTextFontForSize(points),
                                         brand.boldTextFontForSize(points), color, points);
}

kit::MarkdownParser iconParser(const QColor& color, int points) {
    const QFont icon = BrandService::shared().iconFontForSize(points).value_or(
        kit::FontRegistry::systemFont(points));
    // The same font fills all three styles, so emphasis marks in an icon text cannot switch to a
    // font without the glyph.
    return kit::MarkdownParser::withSize(icon, icon, icon, color, points);
}

void applyText(const std::optional<QString>& text, kit::TextDisplayNode* node,
               const kit::MarkdownParser& parser) {
    node->setAttributedText(text ? parser.attributedString(*text) : kit::AttributedString());
}

void applyPlainText(const std::optional<QString>& text, kit::TextDisplayNode* node,
                    const kit::MarkdownParser& parser) {
    // Markdown characters stay literal here: a name such as "*Ann*" keeps its asterisks.
    node->setAttributedText(text ? parser.plainAttributedString(*text) : kit::AttributedString());
}

} // namespace SettingsRowText
