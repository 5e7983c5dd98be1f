#pragma once

#include "kit/core/Log.h"

#include <QString>
#include <QStringList>

#include <memory>

/// Collects every line of kit::Log while it lives: the levelled lines through a sink of its
/// own, and the plain system-log lines through an observer.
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
    QStringList texts(kit::Log::Level level) const;
    bool contains(const QString& fragment) const;
    void clear();

private:
    struct Data;
    std::shared_ptr<Data> m_data;
    int m_sink;
    int m_systemObserver;
};
