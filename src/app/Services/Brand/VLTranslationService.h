#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

/// Looks up user-visible texts by dotted key: first in the strings table named after the
/// app's display name, then in the table "Common"; a key found in neither comes back as is.
///
/// Strings tables are bundle resources of type "strings.json" (resources/strings/): one JSON
/// object of key to text.
class VLTranslationService {
public:
    /// Created once, named after the bundle's display name ("CFBundleDisplayName").
    static VLTranslationService& shared();

    explicit VLTranslationService(const QString& applicationName);

    QString applicationName() const { return m_applicationName; }

    /// The text for `key`. `value` and `table` are accepted for the callers' sake and not used.
    QString localizedStringForKey(const QString& key, const QString& value = QString(),
                                  const std::optional<QString>& table = std::nullopt) const;

    static inline const QString CommonTable = QStringLiteral("Common");
    static inline const QString TableType = QStringLiteral("strings.json");

private:
    /// The text of `key` in `table`, or the key itself when the table lacks it.
    QString lookUp(const QString& table, const QString& key) const;

    const QString m_applicationName;
    mutable std::mutex m_mutex;
    /// Loaded tables by resource root and name; a missing table is an empty one.
    mutable QHash<QString, QHash<QString, QString>> m_tables;
};
