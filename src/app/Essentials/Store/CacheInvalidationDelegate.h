#pragma once

#include <QString>

/// How a child store tells its parent store that whatever the parent caches for an
/// identifier is stale: the exercise store tells the routine store (routine identifiers),
/// the routine store tells the class store (class identifiers).
class CacheInvalidationDelegate {
public:
    virtual ~CacheInvalidationDelegate() = default;
    virtual void invalidate(const QString& identifier) = 0;
};
