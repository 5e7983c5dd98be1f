#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kit {

/// A named notice with the object it is about (compared by identity, may be null) and a
/// payload.
struct Notification {
    QString name;
    const void* object = nullptr;
    QVariantMap userInfo;
};

class NotificationCenter;

/// Keeps an observer registered; destroying (or resetting) it removes the observer.
class Observation {
public:
    Observation() = default;
    Observation(Observation&&) noexcept = default;
    /// Removes the observer this token held before taking the other's.
    Observation& operator=(Observation&& other) noexcept;
    ~Observation() { reset(); }
    void reset();
    explicit operator bool() const { return static_cast<bool>(m_entry); }

private:
    friend class NotificationCenter;
    struct Entry;
    Observation(std::shared_ptr<Entry> entry, NotificationCenter* center)
        : m_entry(std::move(entry)), m_center(center) {}
    std::shared_ptr<Entry> m_entry;
    NotificationCenter* m_center = nullptr;
};

/// Delivers notices synchronously on the posting thread. Adding or removing observers from
/// inside a delivery is safe; an observer removed during a delivery is not called again.
class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    using Handler = std::function<void(const Notification&)>;

    /// Observes `name` (empty: every name) posted with `object` (null: any object).
    [[nodiscard]] Observation addObserver(const QString& name, const void* object, Handler fn);

    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);
    /// Posts on the main thread: at once when called there, otherwise queued.
    void postOnMain(Notification notification);

private:
    friend class Observation;
    void remove(const std::shared_ptr<Observation::Entry>& entry);

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Observation::Entry>> m_entries;
};

} // namespace kit
