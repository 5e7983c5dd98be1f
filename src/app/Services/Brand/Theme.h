#pragma once

#include "Services/Brand/ThemeRule.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>

#include <optional>

class BrandService;

namespace kit {
class BarButtonItem;
class Button;
class Label;
class NavigationController;
class TextField;
class TextNode;
} // namespace kit

/// The built-in style sheet: one table of rules per view kind, keyed by selector (a view-kind
/// name, ".class" or "#identifier"). Rules ask the brand service for fonts and colours each
/// time they run, so they always style with the current brand. A font or colour the brand
/// does not give leaves that property as it was.
class Theme {
public:
    /// Builds every rule (buildThemes).
    explicit Theme(BrandService& service);

    QHash<QString, ThemeRule<kit::Button>> buttonThemes;
    QHash<QString, ThemeRule<kit::Label>> labelThemes;
    QHash<QString, ThemeRule<kit::TextNode>> textNodeThemes;
    QHash<QString, ThemeRule<kit::TextField>> textFieldThemes;
    QHash<QString, ThemeRule<kit::NavigationController, bool>> navigationThemes;
    QHash<QString, ThemeRule<kit::BarButtonItem>> barButtonItemThemes;

    /// Registers every rule into the six tables.
    void buildThemes();

    /// Gives the node's whole text exactly the font and the foreground colour (each left out
    /// when missing); a node without text is left unchanged.
    static void applyFont(const std::optional<QFont>& font, const std::optional<QColor>& color,
                          kit::TextNode* node);

private:
    void buildButtonThemes();
    void buildLabelThemes();
    void buildTextFieldThemes();
    void buildNavigationThemes();
    void buildBarButtonItemThemes();
    void buildTextNodeThemes();

    BrandService& m_service;
};
