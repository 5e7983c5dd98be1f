#pragma once

#include <QDebug>
#include <QMetaType>

#include <compare>

namespace kit {

/// A position in a sectioned list: section, then row (or item) within it.
struct IndexPath {
    int section = 0;
    int row = 0;

    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

inline QDebug operator<<(QDebug debug, const IndexPath& path) {
    QDebugStateSaver saver(debug);
    debug.nospace() << "[" << path.section << "," << path.row << "]";
    return debug;
}

} // namespace kit

Q_DECLARE_METATYPE(kit::IndexPath)
