/*
 * Builds a column of artwork, heading and HTML body once, then fills it from the Article that a
 * subclass reads from its own record. loadView creates the widgets and lets addControls append
 * more, viewDidLoad fills them and decides which of two artwork constraints has the higher
 * priority, and layoutArtwork turns those priorities into a height. The record is read again in
 * viewWillAppear and playTapped, so the bar style and the video follow its present state, while
 * texts and picture stay as they were at load.
 */
#include "Essentials/View/Guide/EssentialsArticleViewController.h"

#include "App/AppRoot.h"
#include "Essentials/View/EssentialsMedia.h"
#include "Services/Brand/BrandService.h"

#include "kit/core/Bundle.h"
#include "kit/ui/BackgroundColor.h"
#include "kit/ui/HtmlArticleView.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/VideoPlayButton.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int PlayButtonSide = 64;
constexpr int TextMargin = 15;
const QColor HeadingColor(0x33, 0x33, 0x33);
} // namespace

EssentialsArticleViewController::EssentialsArticleViewController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

// The result is never a null image: when the bundle has no such PNG or it cannot be read, a plain
// grey 16 by 9 picture stands in, with the same shape as ArtworkAspectRatio.
QImage EssentialsArticleViewController::noImage() {
    if (const auto path = kit::Bundle::main().pathForResource(NoImageName, QStringLiteral("png")))
        if (QImage image(*path); !image.isNull())
            return image;
    QImage plain(16, 9, QImage::Format_RGB32);
    plain.fill(QColor(0xdd, 0xdd, 0xdd));
    return plain;
}

void EssentialsArticleViewController::loadView() {
    auto* view = new QWidget;
    kit::setBackgroundColor(view, Qt::white);

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The picture and the button get no layout inside this box. layoutArtwork places both by hand,
    // which lets the button lie over the picture.
    m_artworkBox = new QWidget(view);
    m_artwork = new kit::ImageView(m_artworkBox);
    m_artwork->setObjectName(QStringLiteral("artwork"));
    m_artwork->setContentMode(kit::ImageView::ContentMode::ScaleAspectFill);
    m_playButton = new kit::VideoPlayButton(m_artworkBox);
    m_playButton->setObjectName(QStringLiteral("playButton"));
    m_playButton->resize(PlayButtonSide, PlayButtonSide);
    connect(m_playButton, &kit::Button::clicked, this,
            &EssentialsArticleViewController::playTapped);
    layout->addWidget(m_artworkBox);

    auto* headingBox = new QWidget(view);
    auto* headingLayout = new QVBoxLayout(headingBox);
    headingLayout->setContentsMargins(TextMargin, TextMargin, TextMargin, 4);
    m_heading = new kit::Label(QString(), headingBox);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setNumberOfLines(3); // a longer heading ends in an ellipsis
    headingLayout->addWidget(m_heading);
    layout->addWidget(headingBox);

    auto* bodyBox = new QWidget(view);
    auto* bodyLayout = new QVBoxLayout(bodyBox);
    bodyLayout->setContentsMargins(TextMargin - 4, 0, TextMargin - 4, 0);
    m_body = new kit::HtmlArticleView(bodyBox);
    m_body->setObjectName(QStringLiteral("body"));
    m_body->setFrameShape(QFrame::NoFrame);
    bodyLayout->addWidget(m_body);
    // Stretch 1 gives the body the height that the artwork and heading leave over.
    layout->addWidget(bodyBox, 1);

    addControls(layout);
    // Both widgets are watched because the artwork's height derives from the width and nothing
    // else recomputes it. The filters go on after the picture and button exist, as layoutArtwork
    // uses both.
    m_artworkBox->installEventFilter(this);
    view->installEventFilter(this);
    setView(view);
}

void EssentialsArticleViewController::viewDidLoad() {
    const Article article = readArticle();
    const BrandService& brand = m_root.service<BrandService>();

    // Without a title the heading keeps the empty text it was created with.
    if (article.title) {
        if (const auto font = brand.textFontForSize(HeadingPoints))
            m_heading->setFont(*font);
        m_heading->setTextColor(HeadingColor);
        m_heading->setText(*article.title);
    }

    kit::ArticleStyle style;
    if (const auto font = brand.textFontForSize(BodyPoints))
        style.fontFamily = font->family();
    style.fontPixelSize = BodyPoints;
    style.color = HeadingColor;
    m_body->setArticle(article.body.value_or(QString()), style);

    // With artwork the aspect ratio governs the height, and the button shows only if there is a
    // video as well.
    if (article.artworkURL.isValid() && !article.artworkURL.isEmpty()) {
        m_playButton->setVisible(article.videoURL.isValid() && !article.videoURL.isEmpty());
        m_artworkAspectRatio.priority = Required;
        m_artworkHeight.priority = Low;
        // A failed download leaves the placeholder in place.
        m_artwork->setImageURL(article.artworkURL, noImage(), {}, nullptr,
                               kit::ImageLoading::Priority::High);
    } else if (article.videoURL.isValid() && !article.videoURL.isEmpty()) {
        // With a video alone the priorities are left as they are, initially in favour of the
        // aspect ratio, so the placeholder fills a 16:9 area. A false answer from
        // showsPlayWithoutArtwork does not hide the button, it only leaves its visibility alone.
        m_artwork->setImage(noImage());
        if (showsPlayWithoutArtwork())
            m_playButton->setVisible(true);
    } else {
        // With neither, the picture is cleared and the box shrinks to the fixed band of 64.
        m_artwork->setImage(QImage());
        m_playButton->setVisible(false);
        m_artworkAspectRatio.priority = Low;
        m_artworkHeight.priority = Required;
    }
    // Changing a priority triggers nothing by itself, so the new height has to be applied here.
    layoutArtwork();
}

void EssentialsArticleViewController::viewWillAppear(bool animated) {
    kit::NavigationController* navigation = navigationController();
    if (navigation)
        navigation->setNavigationBarHidden(false, animated);
    BrandService& brand = m_root.service<BrandService>();
    brand.themeButton(m_playButton, QString(), VideoPlayClass);
    navigationItem()->setTitle(QString());
    const Article article = readArticle();
    // The bar is transparent over artwork and black otherwise, including for a record that has
    // only a video.
    if (navigation)
        brand.themeNavigation(navigation, animated, QString(),
                              article.artworkURL.isEmpty() ? BlackClass : TransparentClass);
}

void EssentialsArticleViewController::playTapped() {
    // If the record has gone since the view loaded, the Article holds an empty video URL and the
    // tap does nothing.
    const Article article = readArticle();
    if (article.videoURL.isEmpty())
        return;
    EssentialsMedia::presentMovie({article.videoURL});
}

bool EssentialsArticleViewController::eventFilter(QObject* watched, QEvent* event) {
    // layoutArtwork sets the box's fixed height, which can send another resize through here. That
    // settles, because the same width gives the same height again.
    if (event->type() == QEvent::Resize && (watched == m_artworkBox || watched == view()))
        layoutArtwork();
    return kit::ViewController::eventFilter(watched, event);
}

void EssentialsArticleViewController::layoutArtwork() {
    if (!m_artworkBox)
        return;
    const int width = m_artworkBox->width() > 0 ? m_artworkBox->width() : view()->width();
    // Equal priorities favour the aspect ratio. For a width of 375 it gives 375 / (16 / 9) =
    // 210.94, rounded to 211, and a button of side 64 then lands at x = 311 / 2 = 155 and y = 147
    // / 2 = 73 by integer division.
    const qreal height = m_artworkAspectRatio.priority >= m_artworkHeight.priority
                             ? width / m_artworkAspectRatio.constant
                             : m_artworkHeight.constant;
    m_artworkBox->setFixedHeight(qRound(height));
    m_artwork->setGeometry(0, 0, width, qRound(height));
    m_playButton->move((width - m_playButton->width()) / 2,
                       (qRound(height) - m_playButton->height()) / 2);
    m_playButton->raise();
}
