#pragma once

#include <QString>

#include <optional>

/// Maps a program's master template to the storyboard that holds its screens.
class TemplateService {
public:
    static inline const QString EssentialsTemplate = QStringLiteral("ESSENTIALS");
    static inline const QString UniversalTemplate = QStringLiteral("UNIVERSAL");

    /// "Essentials" for "ESSENTIALS", "Universal" for "UNIVERSAL" (exact, case-sensitive;
    /// the names of AppStoryboards); nothing for any other identifier or none.
    static std::optional<QString>
    storyboardForTemplateIdentifier(const std::optional<QString>& identifier);
};
