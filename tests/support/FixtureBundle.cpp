/*
 * Points the process-wide main bundle at a temporary folder and edits files there by relative
 * path. Because the bundle is shared, two fixtures alive at once would replace each other's root.
 */
#include "support/FixtureBundle.h"

#include "kit/core/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

FixtureBundle::FixtureBundle() {
    kit::Bundle::main().setResourceRoot(m_dir.path());
}

FixtureBundle::~FixtureBundle() {
    // Runs before the folder member is destroyed, so the bundle does not point at a deleted
    // folder.
    kit::Bundle::main().reset();
}

void FixtureBundle::write(const QString& fileName, const QByteArray& content) {
    const QString path = QDir(m_dir.path()).filePath(fileName);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

void FixtureBundle::remove(const QString& fileName) {
    QFile::remove(QDir(m_dir.path()).filePath(fileName));
}

void FixtureBundle::copyBuiltIn(const QString& folder) {
    const QDir source(QDir(QStringLiteral(VL_RESOURCES_DIR)).filePath(folder));
    const QDir target(QDir(m_dir.path()).filePath(folder));
    QDir().mkpath(target.path());
    // Takes the files directly in the folder, not its subfolders. QFile::copy does not overwrite,
    // so a file the test wrote earlier under the same name stays.
    for (const auto& name : source.entryList(QDir::Files))
        QFile::copy(source.filePath(name), target.filePath(name));
}
