/*
 * Gathers the brand's fonts and the screen width into one shared object that is const once handed
 * out, and derives the text and icon parsers from it. Missing fonts are replaced only when a
 * parser is made, so the stored optionals still tell which fonts the brand lacked.
 */
#include "Essentials/View/Exercise/EssentialsExerciseStyle.h"

#include "Services/Brand/BrandService.h"

#include "kit/core/MainQueue.h"
#include "kit/ui/MarkdownParser.h"
#include "kit/ui/Screen.h"

std::shared_ptr<const EssentialsExerciseStyle> EssentialsExerciseStyle::current() {
    auto style = std::make_shared<EssentialsExerciseStyle>();
    const BrandService& brand = BrandService::shared();
    style->textFont = brand.textFontForSize(TextPoints);
    style->italicFont = brand.italicTextFontForSize(TextPoints);
    style->boldFont = brand.boldTextFontForSize(TextPoints);
    style->iconFont = brand.iconFontForSize(IconPoints);
    style->screenWidth = kit::Screen::main().bounds().width();
    return style;
}

qreal EssentialsExerciseStyle::width() const {
    return kit::main::isMainThread() ? kit::Screen::main().bounds().width() : screenWidth;
}

kit::MarkdownParser EssentialsExerciseStyle::textParser(const QColor& color) const {
    const QFont paragraph = textFont.value_or(QFont());
    return kit::MarkdownParser::withSize(paragraph, italicFont, boldFont, color, TextPoints);
}

kit::MarkdownParser EssentialsExerciseStyle::iconParser(const QColor& color) const {
    // Falls back in two steps: the brand's icon font, then its text font, then the default font.
    const QFont icon = iconFont.value_or(textFont.value_or(QFont()));
    return kit::MarkdownParser::withSize(icon, icon, icon, color, IconPoints);
}
