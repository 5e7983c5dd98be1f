#pragma once

#include "Views/Settings/SettingsCellModel.h"

#include "kit/ui/CellNode.h"
#include "kit/ui/DisplayNode.h"
#include "kit/ui/ImageLoading.h"

#include <memory>

/// The account header on #eeeeee: the member's name (21), e-mail and location (13, #999999)
/// and subscription state (15) at the left, a round 108-point photo at the right, the text
/// block and the photo centred against each other. The member's own texts (name, e-mail,
/// location) are shown as they are, never read as Markdown. The photo shows the bundle's
/// "profile_picture" until the member's photo has loaded (fading in when it came from the
/// network), and for good when there is none.
class SettingsHeaderCell : public kit::CellNode {
public:
    static QString cellIdentifier() { return QStringLiteral("SettingsHeaderCell"); }
    static inline const QString PlaceholderImage = QStringLiteral("profile_picture");

    explicit SettingsHeaderCell(std::shared_ptr<const SettingsHeaderCellModel> model);
    ~SettingsHeaderCell() override;

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;
    /// Starts loading the member's photo.
    void didLoad(QWidget* view) override;

    const SettingsHeaderCellModel& model() const { return *m_model; }
    kit::TextDisplayNode* fullName() const { return m_fullName; }
    kit::TextDisplayNode* email() const { return m_email; }
    kit::TextDisplayNode* location() const { return m_location; }
    kit::TextDisplayNode* subscriptionStatus() const { return m_subscriptionStatus; }
    kit::ImageDisplayNode* profile() const { return m_profile; }

    /// The placeholder photo from the bundle (PNG); a null image when it is missing.
    static QImage placeholderImage();

private:
    class FadeTarget;
    class ProfileNode;

    std::shared_ptr<const SettingsHeaderCellModel> m_model;
    kit::TextDisplayNode* m_fullName = nullptr;
    kit::TextDisplayNode* m_email = nullptr;
    kit::TextDisplayNode* m_location = nullptr;
    kit::TextDisplayNode* m_subscriptionStatus = nullptr;
    kit::ImageDisplayNode* m_profile = nullptr;
    kit::ImageLoading::Cancel m_cancelLoad;
    qreal m_width = 0;
};
