#pragma once

#include <QString>

namespace kit {

/// Files and folders that hold the user's own data (member details, settings, queued
/// events) and must not be readable by other local users, whatever the umask says.
namespace PrivateFiles {

/// Creates the folder and its missing parents when needed and gives the folder itself mode
/// 0700 (its parents are left as they are). False when it cannot be made so.
bool makeFolder(const QString& path);
/// Gives an existing file mode 0600, or creates it empty with that mode. False when it
/// cannot be made so.
bool makeFile(const QString& path);
/// Gives the file mode 0600 when it exists; true when there is none.
bool restrictIfPresent(const QString& path);

} // namespace PrivateFiles

} // namespace kit
