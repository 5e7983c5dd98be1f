#pragma once

#include "Essentials/View/Guide/EssentialsArticleViewController.h"

/// The "Guide" screen of the "Essentials" storyboard: one stored guide of a class or of a
/// routine (title, HTML body, artwork, video).
class EssentialsGuideViewController : public EssentialsArticleViewController {
    Q_OBJECT
public:
    static inline const QString SceneIdentifier = QStringLiteral("Guide");

    /// `guideIdentifier` may be set later, before the view loads.
    explicit EssentialsGuideViewController(AppRoot& root, const QString& guideIdentifier = {},
                                           QObject* parent = nullptr);

    QString guideIdentifier() const { return m_guideIdentifier; }
    void setGuideIdentifier(const QString& identifier) { m_guideIdentifier = identifier; }

protected:
    Article readArticle() const override;
    bool showsPlayWithoutArtwork() const override { return true; }

private:
    QString m_guideIdentifier;
};
