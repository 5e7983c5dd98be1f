#pragma once

#include <QFont>
#include <QHash>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

namespace kit {

/// Fonts by PostScript-style name ("Lato-Bold"), over the font files of the bundle and the
/// fonts installed on the system (fontconfig). A name that neither carries gives the face
/// that the bundle's list of substitutes ("font-substitutes.json": an object from a font
/// name to the name of the face that stands in for it) names for it, and otherwise no font:
/// nothing is substituted that the bundle does not list. Sizes are in points of the
/// simulated device, one point being one device-independent pixel, so fonts carry pixel
/// sizes.
class FontRegistry {
public:
    static FontRegistry& shared();

    /// Registers the bundle's font files on the CPU pool (kit::CpuPool); the first font asked for
    /// waits for it. Call once the application object exists.
    void preload();

    /// The font named `postScriptName` (or its listed substitute) at `points`; nothing when
    /// no font carries the name and none is listed for it, or the size is not positive.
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
    /// The bundled or installed face of that name; nothing when there is none.
    std::optional<Face> face(const QString& postScriptName);

    std::mutex m_mutex;
    QSet<QString> m_loadedRoots;
    QHash<QString, Face> m_faces;
    /// Per resource folder: font name to the name of the face that stands in for it.
    QHash<QString, QHash<QString, QString>> m_substitutes;
};

} // namespace kit
