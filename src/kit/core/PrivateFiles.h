#pragma once

#include <QByteArray>
#include <QString>

namespace kit {

/// Files and folders that hold the user's own data (member details, settings, queued
/// events, downloads, transfer state, cached images) and must not be readable by other
/// local users, whatever the umask says. Everything the app writes is made through these:
/// folders 0700, files 0600.
namespace PrivateFiles {

/// Creates the folder and its missing parents when needed. Every folder it creates, and
/// the folder itself, gets mode 0700; parents that were there already are left as they
/// are. False when it cannot be made so.
bool makeFolder(const QString& path);
/// Gives an existing file mode 0600, or creates it empty with that mode (its folder must
/// exist). False when it cannot be made so.
bool makeFile(const QString& path);
/// Gives the file (or socket) mode 0600 when it exists; true when there is none.
bool restrictIfPresent(const QString& path);
/// Replaces the file's content with `data` in one step (a reader sees the old or the new
/// content, never a mix), the file being 0600 from the start. False when it failed; the
/// old content is then left.
bool writeFile(const QString& path, const QByteArray& data);

} // namespace PrivateFiles

} // namespace kit
