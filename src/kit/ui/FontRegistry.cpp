/*
 * Resolves font names to faces and back through one table, `m_faces`. Bundled files fill it once
 * per resource root, and installed faces join it as they are asked for by name. `font` tries the
 * name itself, then its listed substitute; `postScriptName` searches the same table in reverse.
 * The table, the loaded roots and the substitutes are guarded by `m_mutex`, which the public
 * lookups and the preload task take before they call the private helpers.
 */
#include "kit/ui/FontRegistry.h"

#include "kit/core/Bundle.h"
#include "kit/core/CpuPool.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRawFont>
#include <QtEndian>

#include <fontconfig/fontconfig.h>

namespace kit {

namespace {

constexpr quint16 kPostScriptNameId = 6;

// Font tables are big-endian. There is no bounds check here, so callers must first make sure that
// two bytes exist at `at`.
quint16 readU16(const QByteArray& data, qsizetype at) {
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData() + at));
}

/// The PostScript name (name id 6) from a font's "name" table; empty when it has none.
QString postScriptNameFromTable(const QByteArray& table) {
    if (table.size() < 6)
        return {};
    const quint16 count = readU16(table, 2);
    const quint16 stringOffset = readU16(table, 4);
    for (quint16 i = 0; i < count; ++i) {
        // Records of 12 bytes follow a 6-byte header, so record 2 starts at 6 + 2 * 12 = 30.
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (record + 12 > table.size())
            break;
        const quint16 platform = readU16(table, record);
        const quint16 nameId = readU16(table, record + 6);
        const quint16 length = readU16(table, record + 8);
        const quint16 offset = readU16(table, record + 10);
        // String offsets count from the table's string storage, not from its start. A record whose
        // string would run past the table is skipped, and a later one may still serve.
        const qsizetype start = qsizetype(stringOffset) + offset;
        if (nameId != kPostScriptNameId || start + length > table.size())
            continue;
        const QByteArray bytes = table.mid(start, length);
        // These platforms store UTF-16 in big-endian order: the bytes 00 4C 00 61 give "La". An
        // odd last byte is dropped.
        if (platform == 3 || platform == 0) {
            QString text;
            for (qsizetype at = 0; at + 1 < bytes.size(); at += 2)
                text.append(QChar(readU16(bytes, at)));
            return text;
        }
        if (platform == 1)
            return QString::fromLatin1(bytes);
    }
    return {};
}

/// The weight class (100 to 900) in a font's "OS/2" table; nothing when the table has none.
std::optional<int> weightClassFromTable(const QByteArray& table) {
    if (table.size() < 6)
        return std::nullopt;
    // The weight class is the 16-bit value at offset 4, hence the minimum of 6 bytes above. Values
    // outside 1 to 1000 count as absent, which lets the caller fall back to the raw font's weight.
    const int weight = readU16(table, 4);
    if (weight < 1 || weight > 1000)
        return std::nullopt;
    return weight;
}

// Gives bare file names, not paths, as the caller fetches each file through the bundle. Only
// `root` and its direct subfolders are searched.
QStringList fontFilesUnder(const QString& root) {
    static const QStringList patterns{QStringLiteral("*.ttf"), QStringLiteral("*.otf")};
    QStringList files;
    const QDir dir(root);
    for (const auto& file : dir.entryInfoList(patterns, QDir::Files, QDir::Name))
        files << file.fileName();
    for (const auto& folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        for (const auto& file : QDir(dir.filePath(folder)).entryInfoList(patterns, QDir::Files))
            files << file.fileName();
    return files;
}

} // namespace

FontRegistry& FontRegistry::shared() {
    static FontRegistry registry;
    return registry;
}

void FontRegistry::preload() {
    // The lock is taken inside the task, so a lookup that gets in first does the loading itself
    // and the task then finds the root already recorded.
    CpuPool::start([this] {
        std::lock_guard lock(m_mutex);
        loadBundledFonts();
    });
}

// The caller must hold `m_mutex`. Faces from an earlier root stay in the table when the bundle's
// root changes.
void FontRegistry::loadBundledFonts() {
    const QString root = Bundle::main().resourceRoot();
    if (m_loadedRoots.contains(root))
        return;
    // Recorded before the work, so a root with missing or unreadable files is not tried again at
    // each lookup.
    m_loadedRoots.insert(root);
    if (const auto data = Bundle::main().dataForResource(QStringLiteral("font-substitutes"),
                                                         QStringLiteral("json"))) {
        const QJsonObject list = QJsonDocument::fromJson(*data).object();
        auto& substitutes = m_substitutes[root];
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it.value().isString())
                substitutes.insert(it.key(), it.value().toString());
    }
    for (const auto& file : fontFilesUnder(root)) {
        const QFileInfo info(file);
        // Only the last dot splits the name: "Lato.Bold.ttf" is asked for as "Lato.Bold" with type
        // "ttf".
        const auto data = Bundle::main().dataForResource(info.completeBaseName(), info.suffix());
        if (!data)
            continue;
        const int id = QFontDatabase::addApplicationFontFromData(*data);
        if (id < 0)
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // The size is arbitrary: only names, style, weight and tables are read from this font.
        const QRawFont raw(*data, 12);
        if (families.isEmpty() || !raw.isValid())
            continue;
        Face face;
        face.family = families.first();
        face.style = raw.styleName();
        // The file's own weight class: the raw font's answer misses the light weights.
        face.weight = weightClassFromTable(raw.fontTable("OS/2")).value_or(raw.weight());
        face.italic = raw.style() != QFont::StyleNormal;
        face.postScriptName = postScriptNameFromTable(raw.fontTable("name"));
        // Without a name in the file one is composed: family "Open Sans" and style "Bold Italic"
        // give "OpenSans-BoldItalic".
        if (face.postScriptName.isEmpty())
            face.postScriptName =
                QString(face.family + QLatin1Char('-') + face.style).remove(QLatin1Char(' '));
        m_faces.insert(face.postScriptName, face);
    }
}

std::optional<FontRegistry::Face> FontRegistry::systemFace(const QString& name) const {
    const QByteArray utf8 = name.toUtf8();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME,
                       reinterpret_cast<const FcChar8*>(utf8.constData()));
    // The listed fonts carry only the properties named here, so each one read below must be in
    // this set.
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_POSTSCRIPT_NAME, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    std::optional<Face> result;
    for (int i = 0; set && i < set->nfont && !result; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* family = nullptr;
        FcChar8* style = nullptr;
        FcChar8* psName = nullptr;
        int weight = FC_WEIGHT_REGULAR;
        int slant = FC_SLANT_ROMAN;
        // The name must match exactly, including case, and a font without a family is of no use to
        // `QFont`.
        if (FcPatternGetString(font, FC_POSTSCRIPT_NAME, 0, &psName) != FcResultMatch ||
            QString::fromUtf8(reinterpret_cast<const char*>(psName)) != name ||
            FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch)
            continue;
        // These three are optional: when one is missing, its initial value above stands.
        FcPatternGetString(font, FC_STYLE, 0, &style);
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        Face face;
        face.family = QString::fromUtf8(reinterpret_cast<const char*>(family));
        face.style = style ? QString::fromUtf8(reinterpret_cast<const char*>(style)) : QString();
        // Fontconfig has its own weight scale, on which bold is 200; this converts it to the 700
        // used by the other faces.
        face.weight = FcWeightToOpenType(weight);
        face.italic = slant != FC_SLANT_ROMAN;
        face.postScriptName = name;
        result = face;
    }
    // The strings read above belong to this set, so they had to be copied into the face before it
    // is destroyed.
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return result;
}

// The caller must hold `m_mutex`. Installed faces are remembered once found, but misses are not,
// so an unknown name queries fontconfig each time.
std::optional<FontRegistry::Face> FontRegistry::face(const QString& postScriptName) {
    if (const auto it = m_faces.constFind(postScriptName); it != m_faces.constEnd())
        return *it;
    const auto found = systemFace(postScriptName);
    if (found)
        m_faces.insert(postScriptName, *found);
    return found;
}

std::optional<QFont> FontRegistry::font(const QString& postScriptName, int points) {
    if (postScriptName.isEmpty() || points <= 0)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    // Loading comes first so that a bundled face wins over an installed one of the same name.
    loadBundledFonts();
    auto found = face(postScriptName);
    if (!found) {
        const QString substitute =
            m_substitutes.value(Bundle::main().resourceRoot()).value(postScriptName);
        // Substitution goes one step only: a substitute's own entry in the list is not followed.
        if (!substitute.isEmpty() && substitute != postScriptName)
            found = face(substitute);
    }
    if (!found)
        return std::nullopt;
    QFont font(found->family);
    font.setWeight(QFont::Weight(found->weight));
    font.setItalic(found->italic);
    if (!found->style.isEmpty())
        font.setStyleName(found->style);
    font.setPixelSize(points);
    return font;
}

// Knows only bundled faces and installed ones that were already looked up by name.
std::optional<QString> FontRegistry::postScriptName(const QFont& font) {
    std::lock_guard lock(m_mutex);
    loadBundledFonts();
    const bool italic = font.italic();
    const int weight = font.weight();
    std::optional<QString> best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const auto& face : std::as_const(m_faces)) {
        if (face.family != font.family() || face.italic != italic)
            continue;
        if (!font.styleName().isEmpty() && face.style == font.styleName())
            return face.postScriptName;
        // Without an exact style match the nearest weight wins: for 600, a face of 700 (distance
        // 100) beats one of 400 (distance 200). Ties fall to whichever the hash yields first.
        const int distance = std::abs(face.weight - weight);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = face.postScriptName;
        }
    }
    return best;
}

QFont FontRegistry::boldFont(const QFont& font) {
    QFont bold = font;
    // A style name takes precedence over the weight in Qt's matching, so a leftover "Regular"
    // would defeat the bold weight.
    bold.setStyleName(QString());
    bold.setWeight(QFont::Bold);
    return bold;
}

QFont FontRegistry::systemFont(int points) {
    QFont font = QGuiApplication::font();
    // `QFont` rejects pixel sizes below 1, hence the lower limit.
    font.setPixelSize(std::max(points, 1));
    return font;
}

int FontRegistry::points(const QFont& font) {
    // The pixel size is -1 for a font that was sized in points; its point size is then rounded
    // instead.
    return font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF());
}

} // namespace kit
