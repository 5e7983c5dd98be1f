/*
 * Queues a folder's open and read events in a non-blocking inotify descriptor and turns them into
 * file names on request. When the set-up failed the list is empty as well, so an empty result
 * means something only if isWatching() is true.
 */
#include "support/FileAccessWatch.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

FileAccessWatch::FileAccessWatch(const QString& folder)
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (m_fd >= 0)
        m_watch =
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
}

FileAccessWatch::~FileAccessWatch() {
    // Closing the descriptor also ends its watch.
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList FileAccessWatch::takeOpenedFiles() {
    QStringList names;
    // Events are read in place through a cast, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[8192];
    while (m_fd >= 0) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        // With a non-blocking descriptor an empty queue gives -1, which ends the loop.
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The folder's own openings (a listing) carry no name.
            if (event->len > 0 && !(event->mask & IN_ISDIR)) {
                const QString name = QFile::decodeName(event->name);
                // Folds neighbouring repeats only: opening and then reading a gives one name, but
                // a, b, a gives three.
                if (names.isEmpty() || names.last() != name)
                    names.append(name);
            }
            // Records vary in size: a name field of 16 bytes after the 16-byte header moves on by
            // 32.
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return names;
}
