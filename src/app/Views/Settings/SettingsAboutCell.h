#pragma once

#include "Views/Settings/SettingsCellModel.h"

#include "kit/ui/CellNode.h"

#include <QFont>

#include <memory>

/// The about text: its lines (who built the app, whose content it is, who holds the rights)
/// as plain text in the brand's text font at 15, #cccccc, centred on the screen, 30 points
/// below and above the row's edges.
class SettingsAboutCell : public kit::CellNode {
public:
    static QString cellIdentifier() { return QStringLiteral("SettingsAboutCell"); }

    explicit SettingsAboutCell(std::shared_ptr<const SettingsAboutCellModel> model);

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;

    const SettingsAboutCellModel& model() const { return *m_model; }
    /// The lines present, joined with line breaks.
    QString text() const;
    kit::DisplayNode* textNode() const;

private:
    class CentredTextNode;
    std::shared_ptr<const SettingsAboutCellModel> m_model;
    CentredTextNode* m_textNode = nullptr;
    qreal m_width = 0;
};
