#pragma once

#include "Views/Settings/SettingsContext.h"

#include "kit/ui/ListModel.h"

#include <QColor>
#include <QList>

/// Makes the rows of one settings list, in order, from a context read beforehand. Builders
/// are made for one use and may run on any thread: they read only their context and the
/// bundle.
class SettingsItemBuilder {
public:
    explicit SettingsItemBuilder(SettingsContext context) : m_context(std::move(context)) {}
    virtual ~SettingsItemBuilder() = default;

    virtual QList<kit::ListItem> items() const = 0;

    /// A divider row with no action, identified by a new UUID text: thin (1 point) or thick
    /// (22 points).
    static kit::ListItem createDividerItem(bool thin);

    /// The look of the rows that open another page: #3f3f3f text and a #999999 "▻".
    static inline const QString DisclosureIcon = QStringLiteral("\u25BB");
    static inline const QColor DarkTextColor = QColor(0x3f, 0x3f, 0x3f);
    static inline const QColor DisclosureColor = QColor(0x99, 0x99, 0x99);

protected:
    const SettingsContext& context() const { return m_context; }

private:
    SettingsContext m_context;
};
