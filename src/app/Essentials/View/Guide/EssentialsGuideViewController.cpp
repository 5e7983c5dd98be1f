/*
 * Supplies the article screen with one guide, looked up by identifier in the shared service at
 * each read, so nothing of the guide is kept here between reads.
 */
#include "Essentials/View/Guide/EssentialsGuideViewController.h"

#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Store/EssentialsGuideService.h"

EssentialsGuideViewController::EssentialsGuideViewController(AppRoot& root,
                                                             const QString& guideIdentifier,
                                                             QObject* parent)
    : EssentialsArticleViewController(root, parent), m_guideIdentifier(guideIdentifier) {}

EssentialsArticleViewController::Article EssentialsGuideViewController::readArticle() const {
    Article article;
    const auto guide = EssentialsGuideService::shared().guideWithIdentifier(m_guideIdentifier);
    if (!guide)
        return article;
    // Only a null string counts as absent. An empty but non-null title is passed on and still sets
    // the heading's font and colour.
    if (!guide->title().isNull())
        article.title = guide->title();
    if (!guide->body().isNull())
        article.body = guide->body();
    article.artworkURL = guide->artworkURL();
    article.videoURL = guide->videoURL();
    return article;
}
