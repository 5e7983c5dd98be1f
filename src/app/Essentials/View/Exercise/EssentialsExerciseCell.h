#pragma once

#include "Essentials/View/Exercise/EssentialsExerciseStyle.h"

#include "kit/ui/CellNode.h"

#include <QWidget>

#include <QString>

#include <memory>
#include <optional>

namespace kit {
class MarkdownParser;
class TextDisplayNode;
} // namespace kit

/// The base of every row of a routine page: a cell node that reads the brand's fonts and the
/// screen's width from a style snapshot, so it can be made and measured on any thread.
class EssentialsExerciseCell : public kit::CellNode {
public:
    explicit EssentialsExerciseCell(std::shared_ptr<const EssentialsExerciseStyle> style);

    const EssentialsExerciseStyle& style() const { return *m_style; }

    /// The row text parser: text kind, 15 points, in `color`.
    kit::MarkdownParser parserWithTextColor(const QColor& color) const;
    /// Sets the node's styled text from Markdown; an absent text leaves it without text.
    static void applyText(const std::optional<QString>& text, kit::TextDisplayNode* node,
                          const kit::MarkdownParser& parser);
    /// Measures `node` at `width`: with the height limit when it has text, else with 0.
    static QSizeF measureText(kit::TextDisplayNode* node, qreal width, qreal heightLimit);

protected:
    /// A new layer-backed text node added on top of the others.
    kit::TextDisplayNode* addTextNode();

private:
    std::shared_ptr<const EssentialsExerciseStyle> m_style;
};
