#pragma once

#include <QString>

/// Identifiers that go into request paths.
namespace EssentialsPath {

/// True for non-empty text of ASCII decimal digits only: the one form of server id that is
/// placed into a path.
inline bool isDecimalIdentifier(const QString& identifier) {
    if (identifier.isEmpty())
        return false;
    for (const QChar c : identifier)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace EssentialsPath
