#pragma once

#include "Views/Settings/SettingsCellModel.h"

#include "kit/ui/CellNode.h"
#include "kit/ui/DisplayNode.h"

#include <memory>

/// A white row with a text at the left and an icon-font glyph at the right. Its height is the
/// text's plus 22, at least 44; the text takes 11 of 12 grid units of the width when there is
/// a glyph, else all 12.
class SettingsStandardCell : public kit::CellNode {
public:
    static QString cellIdentifier() { return QStringLiteral("SettingsStandardCell"); }

    explicit SettingsStandardCell(std::shared_ptr<const SettingsStandardCellModel> model);

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;
    void setHighlighted(bool highlighted) override;

    const SettingsStandardCellModel& model() const { return *m_model; }
    kit::TextDisplayNode* title() const { return m_title; }
    kit::TextDisplayNode* disclosure() const { return m_disclosure; }
    qreal row1RequiredHeight() const { return m_row1RequiredHeight; }

private:
    std::shared_ptr<const SettingsStandardCellModel> m_model;
    kit::TextDisplayNode* m_title = nullptr;
    kit::TextDisplayNode* m_disclosure = nullptr;
    qreal m_row1RequiredHeight = 0;
};
