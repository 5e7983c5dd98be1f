/*
 * Keeps one process-wide table from storyboard names to the factories that make their screens. A
 * Storyboard object holds only a name and looks its entry up at each instantiation, so an entry
 * replaced or removed in the meantime counts at once. A missing name, an empty factory and a
 * factory that returns null all end in a StoryboardError.
 */
#include "kit/ui/Storyboard.h"

namespace kit {

namespace {
[[noreturn]] void fail(const QString& text) {
    throw StoryboardError(text.toStdString());
}
} // namespace

QHash<QString, Storyboard::Entry>& Storyboard::registry() {
    static QHash<QString, Entry> entries;
    return entries;
}

void Storyboard::registerStoryboard(const QString& name, Factory initial,
                                    QHash<QString, Factory> scenes) {
    // Replaces the whole entry, including scenes added earlier through registerScene.
    registry().insert(name, Entry{std::move(initial), std::move(scenes)});
}

void Storyboard::registerScene(const QString& name, const QString& identifier, Factory factory) {
    // The index operator creates the entry when the name is new, so contains is true from then on.
    registry()[name].scenes.insert(identifier, std::move(factory));
}

void Storyboard::unregisterStoryboard(const QString& name) {
    registry().remove(name);
}

bool Storyboard::contains(const QString& name) {
    return registry().contains(name);
}

void Storyboard::clear() {
    registry().clear();
}

Storyboard Storyboard::storyboardWithName(const QString& name) {
    if (name.isEmpty() || !registry().contains(name))
        fail(QStringLiteral("no storyboard named '%1'").arg(name));
    return Storyboard(name);
}

ViewController* Storyboard::instantiateInitialViewController() const {
    const auto it = registry().constFind(m_name);
    if (it == registry().cend())
        fail(QStringLiteral("no storyboard named '%1'").arg(m_name));
    ViewController* controller = it->initial ? it->initial() : nullptr;
    if (!controller)
        fail(QStringLiteral("storyboard '%1' has no initial screen").arg(m_name));
    return controller;
}

ViewController*
Storyboard::instantiateViewControllerWithIdentifier(const QString& identifier) const {
    const auto it = registry().constFind(m_name);
    if (it == registry().cend())
        fail(QStringLiteral("no storyboard named '%1'").arg(m_name));
    const auto scene = it->scenes.constFind(identifier);
    // The factory is tested before the call, because calling an empty std::function would throw
    // std::bad_function_call instead.
    ViewController* controller = scene != it->scenes.cend() && *scene ? (*scene)() : nullptr;
    if (!controller)
        fail(QStringLiteral("storyboard '%1' has no scene '%2'").arg(m_name, identifier));
    return controller;
}

} // namespace kit
