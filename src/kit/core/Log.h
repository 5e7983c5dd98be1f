#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kit {

/// The levelled logger. Errors are written synchronously; the other levels go through a
/// background writer. Never pass secrets (passwords, tokens, key material) or bound SQL
/// values to it.
class Log {
public:
    enum class Level { Error = 0, Warning = 1, Information = 2, Debug = 3 };

    /// A destination for log lines. Called on the writer thread (errors: on the caller's).
    using Sink = std::function<void(Level, const QString&)>;

    static void error(const QString& line) { write(Level::Error, line); }
    static void warning(const QString& line) { write(Level::Warning, line); }
    static void information(const QString& line) { write(Level::Information, line); }
    static void debug(const QString& line) { write(Level::Debug, line); }
    static void write(Level level, const QString& line);

    /// The plain system-log call for the few start-up and diagnostic lines: straight to
    /// syslog and standard error, past the levelled sinks.
    static void system(const QString& line);
    /// Observers of the plain system-log lines (for tests); returns an id for removeSink.
    static int addSystemObserver(std::function<void(const QString&)> observer);

    /// Lines above this level are dropped (default: Debug, everything).
    static void setMaximumLevel(Level level);

    /// Sink management; returns an id for removeSink.
    static int addSink(Sink sink);
    static void removeSink(int id);
    static int addConsoleSink();
    static int addSystemLogSink();

    /// Waits until every line written so far has reached the sinks.
    static void flush();

    static QString levelName(Level level);
};

/// Collects every line while it lives; for tests.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Flushes the writer, then returns the lines seen so far as "LEVEL: text".
    QStringList lines() const;
    /// The lines written through Log::system while the capture lived.
    QStringList systemLines() const;
    /// Flushes, then returns the texts alone of the lines at `level`.
    QStringList texts(Log::Level level) const;
    bool contains(const QString& fragment) const;
    void clear();

private:
    struct Data;
    std::shared_ptr<Data> m_data;
    int m_sink;
    int m_systemObserver;
};

} // namespace kit
