#pragma once

#include <QString>

#include <functional>
#include <memory>

class QLoggingCategory;

namespace kit {

/// The levelled logger. Errors are written synchronously; the other levels go through the
/// live LogWriter's queue, or are written on the caller's thread when none lives. Never pass
/// secrets (passwords, tokens, key material) or bound SQL
/// values to it.
class Log {
public:
    enum class Level { Error = 0, Warning = 1, Information = 2, Debug = 3 };

    /// A destination for log lines. Called on the LogWriter's thread while one lives, else
    /// (and for errors) on the caller's.
    using Sink = std::function<void(Level, const QString&)>;

    static void error(const QString& line) { write(Level::Error, line); }
    static void warning(const QString& line) { write(Level::Warning, line); }
    static void information(const QString& line) { write(Level::Information, line); }
    static void debug(const QString& line) { write(Level::Debug, line); }
    static void write(Level level, const QString& line);

    /// The plain system-log call for the few start-up and diagnostic lines: straight to
    /// the system log (SystemLog) and standard error, past the levelled sinks.
    static void system(const QString& line);
    /// Observers of the plain system-log lines (for tests); returns an id for removeSink.
    static int addSystemObserver(std::function<void(const QString&)> observer);

    /// Lines above this level are dropped (default: Debug, everything; the program sets
    /// Information for a normal run). Debug lines pass all the same where the logging rules
    /// turn them on: an area's own (Category), and those of no area with "general.debug=true".
    static void setMaximumLevel(Level level);

    /// Sink management; returns an id for removeSink.
    static int addSink(Sink sink);
    static void removeSink(int id);
    static int addConsoleSink();
    /// Writes to SystemLog::shared(): one connection to the system logger, quiet when there
    /// is none.
    static int addSystemLogSink();

    /// Waits until every line written so far has reached the sinks.
    static void flush();

    static QString levelName(Level level);

    /// A named area of the program ("store", "net", "sync", "ui", "audio", "download"...).
    /// Its lines go to the same sinks as every other line, as "<area>: <text>". Its debug
    /// lines are dropped unless the area's debug detail is turned on with Qt's logging
    /// rules, for example QT_LOGGING_RULES="store.debug=true" (several rules separated by
    /// ";", "*.debug=true" for every area). Safe to use from any thread.
    class Category {
    public:
        /// `name` must live as long as the program (a string literal).
        explicit Category(const char* name);
        ~Category();
        Category(const Category&) = delete;
        Category& operator=(const Category&) = delete;

        const char* name() const;
        /// Whether the area's debug lines are written.
        bool isDebugEnabled() const;

        void error(const QString& line) const { write(Level::Error, line); }
        void warning(const QString& line) const { write(Level::Warning, line); }
        void information(const QString& line) const { write(Level::Information, line); }
        /// Written only while the area's debug detail is on.
        void debug(const QString& line) const;
        /// Writes the line at `level`, whatever the area's debug switch says.
        void write(Level level, const QString& line) const;

    private:
        std::unique_ptr<QLoggingCategory> m_category;
    };

    /// The kit's and the app's areas; each made once.
    static const Category& store();
    static const Category& net();
    static const Category& sync();
    static const Category& ui();
    static const Category& audio();
    static const Category& download();
    /// The switch of the lines of no area (Log::debug...): with "general.debug=true" in the
    /// logging rules their debug lines are written whatever the maximum level.
    static const Category& general();
};

class SerialQueue;

/// While it lives, log lines other than errors are written on a queue of its own, so that
/// the thread that logs them never waits for a sink. Its owner (the app's composition root)
/// makes at most one; dropping it writes what is queued, then lines are written on the
/// thread that logs them again.
class LogWriter {
public:
    LogWriter();
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

private:
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace kit
