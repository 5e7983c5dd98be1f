#pragma once

#include <QString>

#include <optional>

/// Maps a program's master template to the storyboard that holds its screens.
class TemplateService {
public:
    static inline const QString EssentialsTemplate = QStringLiteral("ESSENTIALS");
    static inline const QString UniversalTemplate = QStringLiteral("UNIVERSAL");
    static inline const QString EssentialsStoryboard = QStringLiteral("Essentials");
    static inline const QString UniversalStoryboard = QStringLiteral("Universal");

    /// "Essentials" for "ESSENTIALS", "Universal" for "UNIVERSAL" (exact, case-sensitive);
    /// nothing for any other identifier or none.
    static std::optional<QString>
    storyboardForTemplateIdentifier(const std::optional<QString>& identifier);
};
