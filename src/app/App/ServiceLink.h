#pragma once

#include <functional>

/// A service's link to a collaborator whose life it does not share: the composition root
/// hands one to a service (AppRoot::link, AppRoot::lazyLink) where a plain reference would
/// outlive the collaborator (the collaborator is torn down in an earlier stage) or would make
/// it too early (it opens files, starts transfers or touches the keychain when made).
/// `get()` answers the collaborator, or null once the root has torn it down; a
/// default-made link answers null. Main thread, like the services it joins.
template <class T> class ServiceLink {
public:
    ServiceLink() = default;
    explicit ServiceLink(std::function<T*()> resolve) : m_resolve(std::move(resolve)) {}

    /// A link to an object the caller owns and keeps alive (a service made on its own).
    static ServiceLink to(T& object) {
        return ServiceLink([&object] { return &object; });
    }

    T* get() const { return m_resolve ? m_resolve() : nullptr; }

private:
    std::function<T*()> m_resolve;
};
