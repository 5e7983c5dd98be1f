#pragma once

#include "kit/ui/ViewController.h"

#include <QString>
#include <QUrl>

#include <optional>

class AppRoot;
class QVBoxLayout;

namespace kit {
class HtmlArticleView;
class ImageView;
class Label;
class VideoPlayButton;
} // namespace kit

/// An article screen of the "Essentials" storyboard: an artwork picture with a round video
/// play button over it, a title and an HTML body (shown without loading anything it names).
/// The guide and unlock screens fill it from their records. The view is filled once when it
/// loads; the navigation style and the button themes at every appearance.
class EssentialsArticleViewController : public kit::ViewController {
    Q_OBJECT
public:
    /// A layout rule of the artwork with its priority: the required one of the two governs.
    struct LayoutConstraint {
        int priority = 0;
        qreal constant = 0;
    };
    static constexpr int Required = 1000;
    static constexpr int Low = 250;
    /// The artwork's height when no picture governs it, and its aspect ratio otherwise.
    static constexpr qreal ArtworkBandHeight = 64;
    static constexpr qreal ArtworkAspectRatio = 16.0 / 9.0;
    static constexpr int HeadingPoints = 18;
    static constexpr int BodyPoints = 15;
    static inline const QString NoImageName = QStringLiteral("essentials_guide_no_image");
    static inline const QString VideoPlayClass = QStringLiteral("video_play");
    static inline const QString TransparentClass = QStringLiteral("transparent");
    static inline const QString BlackClass = QStringLiteral("black");

    /// What the screen shows of its record; all absent when the record is not stored.
    struct Article {
        std::optional<QString> title;
        std::optional<QString> body;
        QUrl artworkURL;
        QUrl videoURL;
    };

    kit::Label* heading() const { return m_heading; }
    kit::HtmlArticleView* body() const { return m_body; }
    kit::ImageView* artwork() const { return m_artwork; }
    kit::VideoPlayButton* playButton() const { return m_playButton; }
    const LayoutConstraint& artworkHeight() const { return m_artworkHeight; }
    const LayoutConstraint& artworkAspectRatio() const { return m_artworkAspectRatio; }

    /// Plays the record's video full screen; nothing without one.
    void playTapped();

    /// The placeholder picture of an article without its own.
    static QImage noImage();

protected:
    EssentialsArticleViewController(AppRoot& root, QObject* parent);

    /// The record read now.
    virtual Article readArticle() const = 0;
    /// Whether a record with a video and no artwork shows the play button (else the scene's
    /// visibility stays).
    virtual bool showsPlayWithoutArtwork() const = 0;
    /// Adds the screen's own controls below the body.
    virtual void addControls(QVBoxLayout* layout) { Q_UNUSED(layout); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    AppRoot& root() const { return m_root; }

private:
    void layoutArtwork();

    AppRoot& m_root;
    QWidget* m_artworkBox = nullptr;
    kit::ImageView* m_artwork = nullptr;
    kit::VideoPlayButton* m_playButton = nullptr;
    kit::Label* m_heading = nullptr;
    kit::HtmlArticleView* m_body = nullptr;
    LayoutConstraint m_artworkHeight{Low, ArtworkBandHeight};
    LayoutConstraint m_artworkAspectRatio{Required, ArtworkAspectRatio};
};
