#include "Launch/TemplateService.h"

std::optional<QString>
TemplateService::storyboardForTemplateIdentifier(const std::optional<QString>& identifier) {
    if (identifier == EssentialsTemplate)
        return EssentialsStoryboard;
    if (identifier == UniversalTemplate)
        return UniversalStoryboard;
    return std::nullopt;
}
