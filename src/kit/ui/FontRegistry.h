#pragma once

#include <QFont>
#include <QHash>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

namespace kit {

/// Fonts by PostScript-style name ("Lato-Bold"), over the font files of the bundle and the
/// fonts installed on the system (fontconfig). An unknown name gives no font: nothing is
/// silently substituted. Sizes are in points of the simulated device, one point being one
/// device-independent pixel, so fonts carry pixel sizes.
class FontRegistry {
public:
    static FontRegistry& shared();

    /// Registers the bundle's font files on a worker thread; the first font asked for waits
    /// for it. Call once the application object exists.
    void preload();

    /// The font named `postScriptName` at `points`; nothing when no font carries the name or
    /// the size is not positive.
    std::optional<QFont> font(const QString& postScriptName, int points);
    /// The PostScript-style name of the face that `font` selects, when it is a known face.
    std::optional<QString> postScriptName(const QFont& font);
    /// The bold form of `font` at the same size, through the bold weight of its family.
    static QFont boldFont(const QFont& font);
    /// The system's default font at `points`.
    static QFont systemFont(int points);
    /// The size of `font` in points.
    static int points(const QFont& font);

private:
    FontRegistry() = default;
    struct Face {
        QString family;
        QString style;
        int weight = 400;
        bool italic = false;
        QString postScriptName;
    };
    void loadBundledFonts();
    std::optional<Face> systemFace(const QString& postScriptName) const;

    std::mutex m_mutex;
    QSet<QString> m_loadedRoots;
    QHash<QString, Face> m_faces;
};

} // namespace kit
