#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace kit {
class CpuPool;
}

/// The composition root: the one owner of the app's long-lived services. AppDelegate makes
/// one at start-up and drops it at exit; a test makes a fresh one (through its test
/// environment) and drops it. At most one root lives at a time, and every `shared()` of the
/// app answers the instance of the live root.
///
/// A service is made the first time it is asked for (`service<T>()`, from any thread), so
/// that making the root touches no file, keychain or database; only the HTTP client, the
/// image downloader with its cache (installed as kit::HttpClient::shared() and
/// kit::ImageDownloader::shared() while the root lives) and the log's writer are made at once. At
/// teardown (main thread) the services go stage by stage, in a fixed order: Presentation first,
/// then Workers, Services, Transport, Storage and Foundation last; within a stage, the
/// later-made service goes first. A stage's teardown steps run after its services are
/// gone. Asking for a service that has already been torn down, or asking while no root
/// lives, is a programming error and stops the program with a message.
///
/// Adding a service
/// ----------------
/// 1. Give the service class an ordinary constructor (or pass a factory, see below) and add
///    one line to `AppRoot::registerServices()` in AppRoot.cpp, in the stage whose
///    teardown slot it needs:
///        add<SyncService>(Stage::Workers);
///    - Stage::Workers for anything with its own thread, queue, timer or transfer (sync
///      queues, download sessions, the audio engine): they stop before what they use.
///    - Stage::Services for services that hold state and call storage or the network
///      (content stores, the customer service, account, programs, analytics).
///    - Stage::Transport for the HTTP client every API call goes through.
///    - Stage::Storage for what owns files or the database connection.
///    - Stage::Foundation for configuration, brand, strings and shared state that everyone
///      else reads until the end.
///    A service that needs constructor arguments is registered with a factory that
///    answers a new instance:
///        add<VLTranslationService>(Stage::Foundation,
///                                  [] { return new VLTranslationService(name); });
/// 2. Its `shared()` (when the app names one) answers the root's instance:
///        SyncService& SyncService::shared() {
///            return AppRoot::current().service<SyncService>();
///        }
///    A service whose constructor is private makes AppRoot a friend.
/// 3. Work that must run at teardown without being a service (closing a kit-wide
///    resource) is added with `onTeardown(stage, step)` in registerServices().
/// The root owns the instance: nothing else deletes it, and nothing keeps a pointer to it
/// beyond the root's life (screens and services ask for it when they need it).
///
/// Threads
/// -------
/// The root also owns the process's one CPU pool (kit::CpuPool): made before any service and
/// dropped after the Foundation stage, since pure CPU work touches no service. Every other
/// thread is a kit::SerialQueue (or a kit object's own thread) with one owner that stops it:
/// a kit object for its own work, or a service registered in Stage::Workers. The log's
/// writer (kit::LogWriter) is one of them. Nothing an app root starts outlives it.
class AppRoot {
public:
    /// Teardown slots, from the last torn down to the first.
    enum class Stage { Foundation, Storage, Transport, Services, Workers, Presentation };

    /// Makes this root the live one. Stops the program when another root lives.
    AppRoot();
    /// Tears every made service down in the fixed order, then no root lives.
    ~AppRoot();
    AppRoot(const AppRoot&) = delete;
    AppRoot& operator=(const AppRoot&) = delete;

    /// The live root; stops the program when there is none.
    static AppRoot& current();
    /// Whether a root lives.
    static bool exists();

    /// The root's instance of a registered service, made on first use. Any thread.
    template <class T> T& service() {
        return *static_cast<T*>(instanceOf(std::type_index(typeid(T)), typeid(T).name()));
    }
    /// `installed` when a test installed its own instance in place of the root's (the
    /// content stores' setShared), else the root's instance.
    template <class T> static T& installedOr(T* installed) {
        return installed ? *installed : current().service<T>();
    }
    /// Whether the service has been made (and not torn down).
    template <class T> bool isMade() const { return isMade(std::type_index(typeid(T))); }

    /// Makes `service<Interface>()` answer the root's Impl (made on first use; owned and torn
    /// down as Impl). Lets a lower layer ask for an interface instead of the service above it.
    template <class Interface, class Impl> void alias(Stage stage) {
        auto entry = std::make_unique<Entry>();
        entry->stage = stage;
        entry->make = [this] {
            return std::shared_ptr<void>(static_cast<Interface*>(&service<Impl>()), [](void*) {});
        };
        m_entries[std::type_index(typeid(Interface))] = std::move(entry);
    }

    /// Adds a step that runs at teardown, once the stage's services are gone. Main thread.
    void onTeardown(Stage stage, std::function<void()> step);

    /// Registers a service in a teardown stage, made with `new T` or by the factory (which
    /// answers a new T*). The app's services are registered in registerServices(); a later
    /// registration of the same type replaces the earlier one (tests), as long as neither
    /// has been made. Main thread, before the service is first asked for.
    template <class T> void add(Stage stage) {
        add<T>(stage, [] { return new T; });
    }
    template <class T, class Factory> void add(Stage stage, Factory factory) {
        auto entry = std::make_unique<Entry>();
        entry->stage = stage;
        entry->make = [factory] { return std::shared_ptr<void>(std::shared_ptr<T>(factory())); };
        m_entries[std::type_index(typeid(T))] = std::move(entry);
    }

private:
    struct Entry {
        Stage stage = Stage::Foundation;
        std::function<std::shared_ptr<void>()> make;
        std::once_flag made;
        std::shared_ptr<void> instance;
        std::atomic<bool> tornDown = false;
        long sequence = 0; // the order in which the services were made
    };

    /// The app's services and teardown steps: the one list to extend.
    void registerServices();

    void* instanceOf(std::type_index type, const char* name);
    bool isMade(std::type_index type) const;
    void tearDown();

    std::unordered_map<std::type_index, std::unique_ptr<Entry>> m_entries;
    std::array<std::vector<std::function<void()>>, 6> m_teardownSteps;
    std::atomic<long> m_nextSequence = 0;
    std::unique_ptr<kit::CpuPool> m_cpuPool;
};
