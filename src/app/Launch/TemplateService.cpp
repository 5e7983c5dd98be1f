/*
 * Compares the identifier with the two known templates in turn; an absent identifier equals
 * neither and ends as nothing.
 */
#include "Launch/TemplateService.h"

#include "App/AppStoryboards.h"

std::optional<QString>
TemplateService::storyboardForTemplateIdentifier(const std::optional<QString>& identifier) {
    if (identifier == EssentialsTemplate)
        return AppStoryboards::Essentials;
    if (identifier == UniversalTemplate)
        return AppStoryboards::Universal;
    return std::nullopt;
}
