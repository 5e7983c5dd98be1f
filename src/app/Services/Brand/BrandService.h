#pragma once

#include "Services/Brand/Brand.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

class Theme;

namespace kit {
class BarButtonItem;
class Button;
class Label;
class NavigationController;
class TextField;
class TextNode;
} // namespace kit

/// Holds the current brand, the font offsets of "fonts.json" and the built-in style sheet;
/// answers the brand's fonts and colours, sets the global bar appearance and themes views by
/// selector. Main thread, except `brand`, which any thread may read: the brand is an
/// immutable snapshot, replaced under a lock.
class BrandService {
public:
    static BrandService& shared();
    BrandService();
    ~BrandService();

    /// loadFontConfig, loadBrandConfig, then loadTheme.
    void loadConfig();
    /// Reads "fonts.json": an object of font name to whole number of points. A file that is
    /// missing, not JSON or not such an object is ignored as a whole.
    void loadFontConfig();
    /// Reads "customer.json" into the brand; a file that does not map keeps the brand held.
    void loadBrandConfig();
    /// Builds a fresh style sheet.
    void loadTheme();
    /// Sets the global look of navigation bars and bar button items from the current brand.
    void applyBrand();

    std::shared_ptr<const Brand> brand() const;
    /// Makes `brand` current; nothing else changes (style sheet, offsets, global look).
    void setBrand(std::shared_ptr<const Brand> brand);
    std::shared_ptr<Theme> theme() const;
    void setTheme(std::shared_ptr<Theme> theme);
    QHash<QString, int> relativeFontSizes() const;
    void setRelativeFontSizes(const QHash<QString, int>& sizes);
    /// The current brand's theme, when it has one.
    std::optional<CustomerTheme> currentTheme() const;

    /// The brand's fonts at `size` points plus the font's offset (never below 1 point);
    /// nothing without a brand, a theme, the font name or an available font of that name.
    std::optional<QFont> textFontForSize(int size) const;
    std::optional<QFont> boldTextFontForSize(int size) const;
    std::optional<QFont> italicTextFontForSize(int size) const;
    std::optional<QFont> boldItalicTextFontForSize(int size) const;
    std::optional<QFont> iconFontForSize(int size) const;
    std::optional<QColor> primaryColor() const;
    std::optional<QColor> secondaryColor() const;

    /// Theming: runs every rule whose selector is in the chain of the view kind, the element
    /// identifier and the style class (plain texts without "#" or "."; empty for none).
    void themeButton(kit::Button* button, const QString& identifier = {},
                     const QString& cssClass = {});
    void themeButtonWithClass(kit::Button* button, const QString& cssClass);
    void themeLabel(kit::Label* label, const QString& identifier = {},
                    const QString& cssClass = {});
    void themeTextField(kit::TextField* textField, const QString& identifier = {},
                        const QString& cssClass = {});
    void themeBarButtonItem(kit::BarButtonItem* item, const QString& identifier = {},
                            const QString& cssClass = {});
    void themeNode(kit::TextNode* node, const QString& identifier = {},
                   const QString& cssClass = {});
    void themeNavigation(kit::NavigationController* controller, bool animated,
                         const QString& identifier = {}, const QString& cssClass = {});

    /// The selectors for a view kind, an identifier written "#x" and a class written ".y"
    /// (empty for none), from the least to the most specific.
    static QStringList selectorChainForType(const QString& type, const QString& identifier,
                                            const QString& clazz);

    /// The view-kind names of the chain.
    static const QString ButtonType;
    static const QString LabelType;
    static const QString TextFieldType;
    static const QString BarButtonItemType;
    static const QString TextNodeType;
    static const QString NavigationType;

private:
    std::optional<QFont> fontForSize(const std::optional<QString>& name, int size) const;
    template <class Table, class View, class... Arguments>
    void runRules(const Table& table, const QString& type, View* view, const QString& identifier,
                  const QString& cssClass, Arguments... arguments);

    mutable std::mutex m_mutex;
    std::shared_ptr<const Brand> m_brand;
    std::shared_ptr<Theme> m_theme;
    QHash<QString, int> m_relativeFontSizes;
};
