#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <stdexcept>

namespace kit {

class ViewController;

/// Opening a storyboard or a scene that is not registered.
class StoryboardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The storyboard registry: a storyboard name stands for the factory of its initial screen
/// and the factories of its scenes by identifier. The app registers its storyboards at
/// start-up; tests may register stand-ins under the same names (registering a name again
/// replaces its entry). The caller owns the screens it instantiates. Main thread only.
class Storyboard {
public:
    using Factory = std::function<ViewController*()>;

    static void registerStoryboard(const QString& name, Factory initial,
                                   QHash<QString, Factory> scenes = {});
    /// Adds or replaces one scene of a registered storyboard (a missing storyboard is
    /// registered without an initial screen).
    static void registerScene(const QString& name, const QString& identifier, Factory factory);
    static void unregisterStoryboard(const QString& name);
    static bool contains(const QString& name);
    /// Forgets every storyboard (for tests).
    static void clear();

    /// Throws StoryboardError when no storyboard has that name.
    static Storyboard storyboardWithName(const QString& name);

    /// A new initial screen; throws StoryboardError when the storyboard has none.
    ViewController* instantiateInitialViewController() const;
    /// A new screen of the scene; throws StoryboardError when there is no such scene.
    ViewController* instantiateViewControllerWithIdentifier(const QString& identifier) const;

private:
    struct Entry {
        Factory initial;
        QHash<QString, Factory> scenes;
    };
    static QHash<QString, Entry>& registry();
    explicit Storyboard(const QString& name) : m_name(name) {}

    QString m_name;
};

} // namespace kit
