#pragma once

namespace kit {

/// The states of a control that carry their own look (title colour, background image, text
/// attributes). A state without a value of its own falls back to the normal state's.
enum class ControlState { Normal = 0, Highlighted = 1, Disabled = 2 };

} // namespace kit
