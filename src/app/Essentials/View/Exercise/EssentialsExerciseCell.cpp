/*
 * Gives the rows of a routine page their shared text steps: adding a text node, filling it from
 * Markdown and measuring it.
 */
#include "Essentials/View/Exercise/EssentialsExerciseCell.h"

#include "kit/ui/DisplayNode.h"
#include "kit/ui/MarkdownParser.h"

// A null style is replaced by a default one, so `style()` can dereference without a check.
EssentialsExerciseCell::EssentialsExerciseCell(std::shared_ptr<const EssentialsExerciseStyle> style)
    : m_style(style ? std::move(style) : std::make_shared<EssentialsExerciseStyle>()) {}

kit::MarkdownParser EssentialsExerciseCell::parserWithTextColor(const QColor& color) const {
    return m_style->textParser(color);
}

void EssentialsExerciseCell::applyText(const std::optional<QString>& text,
                                       kit::TextDisplayNode* node,
                                       const kit::MarkdownParser& parser) {
    // An absent text leaves the node untouched, so a text set earlier stays.
    if (!text)
        return;
    node->setAttributedText(parser.attributedString(*text));
}

QSizeF EssentialsExerciseCell::measureText(kit::TextDisplayNode* node, qreal width,
                                           qreal heightLimit) {
    return node->measure(QSizeF(width, node->hasText() ? heightLimit : 0));
}

kit::TextDisplayNode* EssentialsExerciseCell::addTextNode() {
    return addSubnode(std::make_unique<kit::TextDisplayNode>());
}
