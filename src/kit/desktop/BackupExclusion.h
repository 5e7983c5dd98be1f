#pragma once

#include <QString>

namespace kit {

/// Keeps a file or folder out of backups: the extended attribute "user.xdg.robots.backup"
/// set to "false", which backup tools honour.
class BackupExclusion {
public:
    static inline const char* const Attribute = "user.xdg.robots.backup";

    /// Marks the item at `path`. False, with the reason in `error` when given, when nothing
    /// is there (nothing is tried) or the attribute cannot be set.
    static bool exclude(const QString& path, QString* error = nullptr);
};

} // namespace kit
