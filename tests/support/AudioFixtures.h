#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <mutex>

typedef struct _GstElement GstElement;

/// Generated audio for the engine's tests and benchmarks: a continuous sine written across
/// several files, and a sink that collects what the engine decodes.
namespace AudioFixtures {

enum class Format { Wav, Flac, Vorbis, Opus };

/// Every generated file is mono at this rate.
constexpr int sampleRate = 48000;
/// The sine's peak amplitude (full scale is 1).
constexpr double amplitude = 0.5;

QString formatName(Format format);
QString extension(Format format);

/// The value of the continuous sine at a sample index.
double sineSample(qint64 index, double frequency);

/// Encodes one continuous sine split in consecutive files holding the given numbers of
/// samples (file i starts where file i-1 ended) into `directory`, named "<stem>-<i>.<ext>".
/// Answers the paths, or an empty list (and `error`) when a file cannot be written.
QStringList writeSineSplit(const QString& directory, const QString& stem, Format format,
                           const QList<qint64>& sampleCounts, double frequency,
                           QString* error = nullptr);

/// Writes `seconds` of the sine to one file; as writeSineSplit.
QString writeSine(const QString& directory, const QString& stem, Format format, double seconds,
                  double frequency = 440, QString* error = nullptr);

/// Plays the files one after another through a GStreamer engine whose output is a Capture,
/// answering each next-file question with the following file, and answers every sample
/// decoded once the engine has stopped (empty after `timeoutMs` or an error).
QVector<float> decodeWithEngine(const QStringList& files, int timeoutMs = 30000);

/// An output for the engine that converts to 32-bit float mono at sampleRate and keeps every
/// sample, decoding as fast as it can (no clock).
class Capture {
public:
    Capture();
    ~Capture();
    /// A new output element (floating) feeding this capture; pass it as the engine's sink.
    GstElement* makeSink();
    QVector<float> samples() const;
    qint64 sampleCount() const;
    void clear();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace AudioFixtures
