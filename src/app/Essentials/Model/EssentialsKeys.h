#pragma once

#include <QString>
#include <QStringList>

/// The key formats of the content records and the content stores' caches, in one place.
namespace EssentialsKeys {

/// "class_%@": the key of a class's guide and of a class in the class store's cache.
inline QString classKey(const QString& classIdentifier) {
    return QStringLiteral("class_") + classIdentifier;
}
/// "routine_%@": the key of a routine's guide, of a routine in the routine store's cache and
/// of a routine's exercise list in the exercise store's list cache.
inline QString routineKey(const QString& routineIdentifier) {
    return QStringLiteral("routine_") + routineIdentifier;
}
/// "%@_%u": an exercise column's key, the row identifier and the low 32 bits of the position.
inline QString exerciseColumnKey(const QString& exerciseIdentifier, quint64 position) {
    // Made each time a column's key is read (every save and lookup of a column): one
    // allocation, the digits written in place.
    char digits[10];
    int count = 0;
    for (quint32 value = static_cast<quint32>(position & 0xffffffffu); count == 0 || value > 0;
         value /= 10)
        digits[count++] = char('0' + value % 10);
    QString key;
    key.reserve(exerciseIdentifier.size() + 1 + count);
    key.append(exerciseIdentifier);
    key.append(QLatin1Char('_'));
    while (count > 0)
        key.append(QLatin1Char(digits[--count]));
    return key;
}
/// "exercise_%@", "summary_%@": cache keys of the exercise and summary stores.
inline QString exerciseCacheKey(const QString& exerciseIdentifier) {
    return QStringLiteral("exercise_") + exerciseIdentifier;
}
inline QString summaryCacheKey(const QString& summaryIdentifier) {
    return QStringLiteral("summary_") + summaryIdentifier;
}

/// The date list of summaries and classes: every date is stored as date text.
inline const QStringList& serverDateFields() {
    static const QStringList fields = {
        QStringLiteral("releaseDate"), QStringLiteral("createdAt"), QStringLiteral("updatedAt"),
        QStringLiteral("serverCreatedAt"), QStringLiteral("serverUpdatedAt")};
    return fields;
}

/// Playlist modes the app acts on.
inline const QString PlaylistModeIntegrated = QStringLiteral("INTEGRATED");
inline const QString PlaylistModeNone = QStringLiteral("NONE");
inline const QString PlaylistModeOpen = QStringLiteral("OPEN");

} // namespace EssentialsKeys
