#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

/// A throw-away app bundle: a fresh temporary folder made the resource root of
/// kit::Bundle::main() while the fixture lives; the built-in bundle comes back afterwards.
class FixtureBundle {
public:
    FixtureBundle();
    ~FixtureBundle();
    FixtureBundle(const FixtureBundle&) = delete;
    FixtureBundle& operator=(const FixtureBundle&) = delete;

    QString root() const { return m_dir.path(); }
    /// Writes a resource file ("config.json", "fonts/x.ttf"...), making folders as needed.
    void write(const QString& fileName, const QByteArray& content);
    /// Removes a resource file.
    void remove(const QString& fileName);
    /// Copies a folder of the built-in resources ("fonts", "images") into the fixture.
    void copyBuiltIn(const QString& folder);

private:
    QTemporaryDir m_dir;
};
