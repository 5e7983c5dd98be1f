#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <mutex>

namespace kit {

/// A connection to the system logger's socket (a datagram socket, "/dev/log" by default),
/// written to directly instead of through syslog(3): the C library's syslog opens a socket
/// and tries to connect for every line while no logger listens, which costs two system calls
/// a line on a machine without one.
///
/// The socket is connected on the first line. While no logger listens the lines are dropped
/// without a word (there is no one to tell), and a new connection is tried only when a line
/// comes at least `retryInterval` after the last try. A line is never waited for: one that the
/// logger cannot take at once (its queue full) is dropped. Safe to use from any thread.
class SystemLog {
public:
    /// The system logger's socket.
    static constexpr const char* DefaultSocketPath = "/dev/log";
    static constexpr std::chrono::seconds DefaultRetryInterval{60};

    explicit SystemLog(QByteArray socketPath = DefaultSocketPath,
                       std::chrono::milliseconds retryInterval = DefaultRetryInterval);
    ~SystemLog();
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    /// The process's connection to the system logger.
    static SystemLog& shared();

    /// Sends the line with a syslog priority (LOG_ERR, LOG_INFO...; the user facility) as
    /// "<priority>Mmm dd hh:mm:ss program[pid]: line". False when it was dropped.
    bool send(int priority, const QString& line);

    /// How many times a connection was tried so far.
    int connectionAttempts() const;

private:
    bool connectLocked(); // under m_mutex

    const QByteArray m_path;
    const std::chrono::milliseconds m_retryInterval;
    mutable std::mutex m_mutex;
    int m_socket = -1;
    int m_attempts = 0;
    std::chrono::steady_clock::time_point m_lastAttempt;
};

} // namespace kit
