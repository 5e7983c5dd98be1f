#pragma once

#include <functional>

/// A rule of the style sheet, stored under one selector: styles the view it is given (the
/// navigation rules also take the animated flag of the theming call). A null view is left
/// alone.
template <class View, class... Arguments> class ThemeRule {
public:
    using Block = std::function<void(View&, Arguments...)>;

    ThemeRule() = default;
    explicit ThemeRule(Block block) : m_block(std::move(block)) {}

    void operator()(View* view, Arguments... arguments) const {
        if (view && m_block)
            m_block(*view, arguments...);
    }

private:
    Block m_block;
};
