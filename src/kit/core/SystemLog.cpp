/*
 * Each line is formatted in full first and then sent under one mutex, which guards the socket, the
 * attempt count and the time of the last attempt. send() has connectLocked() open the socket when
 * m_socket is below zero, and puts it back below zero when an error shows the connection is lost.
 * A failure is reported through the return value alone.
 */
#include "kit/core/SystemLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace kit {

namespace {

/// The time stamp the system logger expects: "Mmm dd hh:mm:ss" in local time.
QByteArray timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    // %e pads a one-digit day with a space, as in "May  5 09:07:03", so the day stays two
    // characters wide.
    std::strftime(text, sizeof text, "%b %e %T", &local);
    return QByteArray(text);
}

} // namespace

SystemLog::SystemLog(QByteArray socketPath, std::chrono::milliseconds retryInterval)
    : m_path(std::move(socketPath)), m_retryInterval(retryInterval) {}

SystemLog::~SystemLog() {
    if (m_socket >= 0)
        ::close(m_socket);
}

SystemLog& SystemLog::shared() {
    // Never destroyed: lines may still be written while the process exits.
    static auto* log = new SystemLog;
    return *log;
}

int SystemLog::connectionAttempts() const {
    std::lock_guard lock(m_mutex);
    return m_attempts;
}

bool SystemLog::connectLocked() {
    const auto now = std::chrono::steady_clock::now();
    if (m_attempts > 0 && now - m_lastAttempt < m_retryInterval)
        return false;
    ++m_attempts;
    m_lastAttempt = now;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, so that at least one zero byte of the cleared
    // address stays behind it as the terminator.
    if (m_path.isEmpty() || std::size_t(m_path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, m_path.constData(), std::size_t(m_path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    m_socket = fd;
    return true;
}

bool SystemLog::send(int priority, const QString& line) {
    // The mask keeps only the severity bits of `priority`, so a facility passed in is ignored:
    // LOG_ERR (3) with LOG_USER (8) gives "<11>".
    const QByteArray message = '<' + QByteArray::number(LOG_USER | (priority & LOG_PRIMASK)) + '>' +
                               timestamp() + ' ' + program_invocation_short_name + '[' +
                               QByteArray::number(::getpid()) + "]: " + line.toUtf8();
    std::lock_guard lock(m_mutex);
    if (m_socket < 0 && !connectLocked())
        return false;
    if (::send(m_socket, message.constData(), std::size_t(message.size()),
               MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
        return true;
    // A full queue or a line too long for one datagram does not mean the logger is gone, so the
    // socket is kept.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EMSGSIZE)
        return false;
    // The logger went away: the next line after the retry interval connects again.
    ::close(m_socket);
    m_socket = -1;
    return false;
}

} // namespace kit
