#pragma once

#include "kit/core/Error.h"
#include "kit/core/MainQueue.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace kit {

template <class T> class Promise;

namespace detail {

template <class T> using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

/// What a `then` handler returns: it takes the value, or nothing for Promise<void>.
template <class T, class F> struct ThenResult {
    using type = std::invoke_result_t<F, const Stored<T>&>;
};
template <class F> struct ThenResult<void, F> { using type = std::invoke_result_t<F>; };

template <class X> struct IsPromise : std::false_type {};
template <class U> struct IsPromise<Promise<U>> : std::true_type { using Value = U; };

/// Turns whatever a handler threw into a rejection.
inline Rejection rejectionFromCurrentException() {
    try {
        throw;
    } catch (const Error& e) {
        return e;
    } catch (const std::exception& e) {
        return Error{QStringLiteral("kit.promise"), 0, QString::fromUtf8(e.what())};
    } catch (...) {
        return Error{QStringLiteral("kit.promise"), 0, QStringLiteral("unknown exception")};
    }
}

template <class T> struct PromiseState {
    enum class Status { Pending, Fulfilled, Rejected };
    std::mutex mutex;
    Status status = Status::Pending;
    std::optional<Stored<T>> value;
    Rejection error;
    std::vector<std::function<void()>> callbacks;
};

} // namespace detail

/// A value that arrives later, or a failure. It settles once (later attempts are ignored)
/// and may be settled from any thread. Every handler runs asynchronously on the main thread,
/// also when it is attached after the promise settled. A handler that throws rejects the
/// promise it returns (a thrown kit::Error becomes the rejection's error).
template <class T> class Promise {
public:
    using Value = detail::Stored<T>;

    Promise() : m_state(std::make_shared<detail::PromiseState<T>>()) {}

    static Promise resolved(Value value = {}) {
        Promise p;
        p.fulfil(std::move(value));
        return p;
    }
    static Promise rejected(Rejection error = std::nullopt) {
        Promise p;
        p.reject(std::move(error));
        return p;
    }

    void fulfil(Value value = {}) const {
        settle([&](auto& s) {
            s.status = State::Status::Fulfilled;
            s.value = std::move(value);
        });
    }
    void reject(Rejection error = std::nullopt) const {
        settle([&](auto& s) {
            s.status = State::Status::Rejected;
            s.error = std::move(error);
        });
    }

    bool isPending() const { return status() == State::Status::Pending; }
    bool isFulfilled() const { return status() == State::Status::Fulfilled; }
    bool isRejected() const { return status() == State::Status::Rejected; }

    /// The fulfilled value; throws std::logic_error when the promise is not fulfilled.
    Value value() const {
        std::lock_guard lock(m_state->mutex);
        if (m_state->status != State::Status::Fulfilled)
            throw std::logic_error("promise not fulfilled");
        return *m_state->value;
    }
    /// The rejection (nothing while pending or fulfilled, or when rejected with nothing).
    Rejection error() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->error;
    }

    /// Runs fn with the value when fulfilled; a rejection passes through. fn may return
    /// nothing, a value, or another promise whose outcome the returned promise takes.
    template <class F> auto then(F fn) const {
        return thenWhile([] { return true; }, std::move(fn));
    }
    /// `then` for a handler that belongs to `context`: when the context object is gone by
    /// the time the promise settles, the handler is dropped and the returned promise is
    /// rejected (with this promise's error, or with nothing). Main thread.
    template <class F> auto then(const QObject* context, F fn) const {
        return thenWhile(
            [guard = QPointer<QObject>(const_cast<QObject*>(context))] { return !guard.isNull(); },
            std::move(fn));
    }

    /// Runs fn with the rejection when rejected. The returned promise fulfils when fn has run
    /// (or when this promise fulfilled) and rejects when fn throws.
    template <class F> Promise<void> catchError(F fn) const {
        return catchErrorWhile([] { return true; }, std::move(fn));
    }
    /// `catchError` for a handler that belongs to `context`: when the context object is gone
    /// by then, the handler is dropped and the returned promise fulfils as if it had run.
    template <class F> Promise<void> catchError(const QObject* context, F fn) const {
        return catchErrorWhile(
            [guard = QPointer<QObject>(const_cast<QObject*>(context))] { return !guard.isNull(); },
            std::move(fn));
    }

private:
    template <class Alive, class F> auto thenWhile(Alive alive, F fn) const {
        using R = typename detail::ThenResult<T, F>::type;
        using Next = std::conditional_t<detail::IsPromise<R>::value, R, Promise<R>>;
        Next next;
        whenSettled([self = *this, next, alive = std::move(alive), fn = std::move(fn)]() mutable {
            if (self.isRejected() || !alive()) {
                next.reject(self.error());
                return;
            }
            try {
                if constexpr (std::is_void_v<T>)
                    deliver<R>(next, [&] { return fn(); });
                else
                    deliver<R>(next, [&] { return fn(*self.m_state->value); });
            } catch (...) {
                next.reject(detail::rejectionFromCurrentException());
            }
        });
        return next;
    }

    template <class Alive, class F> Promise<void> catchErrorWhile(Alive alive, F fn) const {
        Promise<void> next;
        whenSettled([self = *this, next, alive = std::move(alive), fn = std::move(fn)]() mutable {
            if (self.isFulfilled() || !alive()) {
                next.fulfil();
                return;
            }
            try {
                fn(self.error());
                next.fulfil();
            } catch (...) {
                next.reject(detail::rejectionFromCurrentException());
            }
        });
        return next;
    }

public:
    /// Turns a rejection into a value (or another promise of one); a fulfilment passes
    /// through.
    template <class F> Promise recover(F fn) const {
        Promise next;
        whenSettled([self = *this, next, fn = std::move(fn)]() mutable {
            if (self.isFulfilled()) {
                next.fulfil(*self.m_state->value);
                return;
            }
            try {
                using R = std::invoke_result_t<F, const Rejection&>;
                deliver<R>(next, [&] { return fn(self.error()); });
            } catch (...) {
                next.reject(detail::rejectionFromCurrentException());
            }
        });
        return next;
    }

    /// The same outcome with a rejection's reason dropped, for callers told only that it
    /// failed.
    Promise withoutReason() const {
        Promise next;
        whenSettled([self = *this, next] {
            if (self.isFulfilled())
                next.fulfil(*self.m_state->value);
            else
                next.reject();
        });
        return next;
    }

    /// Runs fn whatever the outcome; the returned promise keeps this promise's outcome
    /// (or rejects when fn throws).
    template <class F> Promise finally(F fn) const {
        Promise next;
        whenSettled([self = *this, next, fn = std::move(fn)]() mutable {
            try {
                fn();
            } catch (...) {
                next.reject(detail::rejectionFromCurrentException());
                return;
            }
            self.forward(next);
        });
        return next;
    }

    /// Settles `other` as this promise settles.
    void forward(const Promise& other) const {
        if (isFulfilled())
            other.fulfil(value());
        else if (isRejected())
            other.reject(error());
        else
            whenSettled([self = *this, other] { self.forward(other); });
    }

    /// Low level: runs cb on the main thread once this promise has settled.
    void whenSettled(std::function<void()> cb) const {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->status == State::Status::Pending) {
                m_state->callbacks.push_back(std::move(cb));
                return;
            }
        }
        main::async(std::move(cb));
    }

private:
    using State = detail::PromiseState<T>;
    template <class U> friend class Promise;

    typename State::Status status() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->status;
    }

    template <class Mutate> void settle(Mutate&& mutate) const {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->status != State::Status::Pending)
                return;
            mutate(*m_state);
            callbacks.swap(m_state->callbacks);
        }
        for (auto& cb : callbacks)
            main::async(std::move(cb));
    }

    /// Settles `next` with what `produce` gives: nothing, a value or a promise.
    template <class R, class Next, class Produce>
    static void deliver(Next& next, Produce&& produce) {
        if constexpr (detail::IsPromise<R>::value) {
            R inner = produce();
            inner.forward(next);
        } else if constexpr (std::is_void_v<R>) {
            produce();
            next.fulfil();
        } else {
            next.fulfil(produce());
        }
    }

    std::shared_ptr<State> m_state;
};

/// Fulfils with every value, in order, when all fulfil; rejects with the first rejection.
template <class T> Promise<std::vector<T>> whenAll(std::vector<Promise<T>> promises) {
    Promise<std::vector<T>> all;
    if (promises.empty()) {
        all.fulfil({});
        return all;
    }
    auto remaining = std::make_shared<size_t>(promises.size());
    for (const auto& p : promises) {
        p.whenSettled([all, p, promises, remaining] {
            if (p.isRejected()) {
                all.reject(p.error());
            } else if (--*remaining == 0) {
                std::vector<T> values;
                values.reserve(promises.size());
                for (const auto& each : promises)
                    values.push_back(each.value());
                all.fulfil(std::move(values));
            }
        });
    }
    return all;
}

} // namespace kit
