/*
 * Holds one process-wide set of look values for bars and one for bar items, built on first use and
 * handed out by reference for callers to edit.
 */
#include "kit/ui/Appearance.h"

namespace kit {

namespace {
Appearance::NavigationBarLook& navigationBarLook() {
    static Appearance::NavigationBarLook look;
    return look;
}
Appearance::BarButtonItemLook& barButtonItemLook() {
    static Appearance::BarButtonItemLook look;
    return look;
}
} // namespace

Appearance::NavigationBarLook& Appearance::navigationBar() {
    return navigationBarLook();
}

Appearance::BarButtonItemLook& Appearance::barButtonItem() {
    return barButtonItemLook();
}

void Appearance::reset() {
    // Assigning in place keeps references handed out earlier valid.
    navigationBarLook() = {};
    barButtonItemLook() = {};
}

} // namespace kit
