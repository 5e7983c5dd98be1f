#pragma once

#include "App/ServiceLink.h"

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
/// kit::ImageDownloader::shared() while the root lives), the forwarder that makes the root's
/// image loader what kit::ImageLoading::shared() answers, and the log's writer are made at
/// once; the image loader behind it and the keychain (kit::Keychain, handed to the secure-data
/// service) are made on first use like the rest. At
/// teardown (main thread) the services go stage by stage, in a fixed order: Presentation first,
/// then Workers, Services, Transport, Storage and Foundation last; within a stage, the
/// later-made service goes first. A stage's teardown steps run after its services are
/// gone. Asking for a service that has already been torn down, or asking while no root
/// lives, is a programming error and stops the program with a message.
///
/// Adding a service
/// ----------------
/// 1. Give the service class an ordinary constructor that takes its collaborators, and add
///    one line to `AppRoot::registerServices()` in AppRoot.cpp, in the stage whose teardown
///    slot it needs, with a factory that asks the root for them:
///        add<EssentialsRoutineService>(Stage::Services, [this] {
///            return new EssentialsRoutineService(service<EssentialsExerciseService>(),
///                                                service<EssentialsGuideService>());
///        });
///    - Stage::Workers for anything with its own thread, queue, timer or transfer (sync
///      queues, download sessions, the audio engine): they stop before what they use.
///    - Stage::Services for services that hold state and call storage or the network
///      (content stores, the customer service, account, programs, analytics).
///    - Stage::Transport for the HTTP client every API call goes through.
///    - Stage::Storage for what owns files or the database connection.
///    - Stage::Foundation for configuration, brand, strings and shared state that everyone
///      else reads until the end.
///    A service without collaborators needs no factory: `add<PlaylistCache>(Stage::Services)`.
///    The service is still made on first use, and its collaborators with it: a collaborator
///    torn down before the service, or one that must not be made that early (it opens
///    files, starts transfers or reads the keychain when made), comes as a ServiceLink
///    (`link<T>()`, `lazyLink<T>()`). Inside a service, collaborators come only this way.
/// 2. Its `shared()` (when the app names one) answers the root's instance:
///        SyncService& SyncService::shared() {
///            return AppRoot::current().service<SyncService>();
///        }
///    A service whose constructor is private makes AppRoot a friend. Screens ask `shared()`
///    (or `m_root.service<X>()` for a service that has none).
/// 3. Work that must run at teardown without being a service (closing a kit-wide
///    resource) is added with `onTeardown(stage, step)` in registerServices().
/// A test substitutes a service only by registering its own on its fresh root before
/// anything asks for it. The root owns the instance: nothing else deletes it, and nothing
/// keeps a pointer to it beyond the root's life.
///
/// Threads
/// -------
/// The root also owns the process's one CPU pool (kit::CpuPool): made before any service and
/// dropped after the Foundation stage. Its work may read services (node-table rows read the
/// brand's fonts), so teardown lets what is under way finish before each stage goes. Every other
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
    /// A link to the root's instance, made now, that answers null once it is torn down: for
    /// a service torn down after the collaborator it calls (see ServiceLink).
    template <class T> ServiceLink<T> link() {
        T* instance = &service<T>();
        const Entry* entry = m_entries.at(std::type_index(typeid(T))).get();
        return ServiceLink<T>(
            [instance, entry] { return entry->tornDown.load() ? nullptr : instance; });
    }
    /// A link to the root's instance that makes it on its first use, not before (for a
    /// collaborator that must not be made early), and answers null once it is torn down.
    template <class T> ServiceLink<T> lazyLink() {
        return ServiceLink<T>([this]() -> T* {
            const Entry& entry = *m_entries.at(std::type_index(typeid(T)));
            return entry.tornDown.load() ? nullptr : &service<T>();
        });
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
    /// has been made (registering a made one again stops the program). Main thread, before
    /// the service is first asked for.
    template <class T> void add(Stage stage) {
        add<T>(stage, [] { return new T; });
    }
    template <class T, class Factory> void add(Stage stage, Factory factory) {
        checkNotMade(std::type_index(typeid(T)), typeid(T).name());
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
    /// Stops the program when the type's service has been made (it cannot be replaced then).
    void checkNotMade(std::type_index type, const char* name) const;
    bool isMade(std::type_index type) const;
    void tearDown();

    std::unordered_map<std::type_index, std::unique_ptr<Entry>> m_entries;
    std::array<std::vector<std::function<void()>>, 6> m_teardownSteps;
    std::atomic<long> m_nextSequence = 0;
    std::unique_ptr<kit::CpuPool> m_cpuPool;
};
