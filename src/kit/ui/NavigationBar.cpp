/*
 * Draws a navigation bar with its own painter and positions the back button and right items as
 * child widgets on top. Setters store a value and then either schedule a repaint or go through
 * relayout, which places the children, works out the title's rectangle and ends in a repaint.
 * Painting and the shortened title both read that rectangle, so a change that affects widths has
 * to pass through relayout first. The back button keeps no copy of the look: it asks the bar for
 * tint, image, title and offset whenever it measures or paints itself.
 */
#include "kit/ui/NavigationBar.h"

#include "kit/ui/Appearance.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/FontRegistry.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace kit {

namespace {

constexpr int kMargin = 8;
constexpr int kDefaultTitleSize = 17;
constexpr int kBackTitleSize = 17;
constexpr int kIndicatorSize = 22;
// Black at an alpha of 77 out of 255, about 30 %, so the line darkens whatever the background left
// there.
const QColor kHairline(0, 0, 0, 77);

/// `image`'s shape (its alpha) filled with `color`: bars draw their glyphs in their tint.
QImage templateImage(const QImage& image, const QColor& color) {
    // The format needs an alpha channel, because DestinationIn keeps the fill in proportion to the
    // alpha of the image drawn over it. The pixel ratio is copied so that both images have the
    // same logical size and their pixels line up.
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(image.devicePixelRatio());
    tinted.fill(color);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(QPoint(0, 0), image);
    return tinted;
}

/// The back button: the bar's back indicator image (or a drawn chevron) and the back title,
/// moved by the title position adjustment.
class BackButton : public QAbstractButton {
public:
    // The bar is also the Qt parent and deletes the button, so the plain back pointer needs no
    // ownership of its own.
    explicit BackButton(NavigationBar* bar) : QAbstractButton(bar), m_bar(bar) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

    // Without a shown title the width is 8 + 22 + 8 = 38; a title 100 pixels wide adds 4 + 100 and
    // makes it 142. relayout may give the button less than this.
    QSize sizeHint() const override {
        int width = kMargin + kIndicatorSize;
        if (titleShown())
            width += 4 + QFontMetrics(titleFont()).horizontalAdvance(m_bar->backButtonTitle());
        return {width + kMargin, NavigationBar::kHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = m_bar->effectiveTintColor();
        if (isDown())
            tint.setAlphaF(tint.alphaF() * 0.2);
        const QRect indicator(kMargin, (height() - kIndicatorSize) / 2, kIndicatorSize,
                              kIndicatorSize);
        // Three cases: a usable image is scaled to the 22 pixel square and tinted, no image at all
        // draws the chevron, and an image that is set but null draws nothing.
        if (const auto image = m_bar->backIndicatorImage(); image && !image->isNull()) {
            painter.drawImage(indicator, templateImage(*image, tint));
        } else if (!image) {
            QPainterPath chevron;
            chevron.moveTo(indicator.left() + 14, indicator.top() + 3);
            chevron.lineTo(indicator.left() + 5, indicator.center().y());
            chevron.lineTo(indicator.left() + 14, indicator.bottom() - 3);
            painter.setPen(QPen(tint, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(chevron);
        }
        if (!m_bar->backButtonTitle().isEmpty()) {
            const QPointF shift = m_bar->backButtonTitlePositionAdjustment();
            // QRect::right() is the last pixel inside, here 29, so the title starts at 33. In a
            // button 106 wide that leaves 73 pixels, and the text is elided to 73 - 8 = 65.
            QRect title(indicator.right() + 4, 0, width() - indicator.right() - 4, height());
            painter.setFont(titleFont());
            painter.setPen(tint);
            // A title longer than the button's room ends in an ellipsis.
            const QString shown =
                QFontMetrics(titleFont())
                    .elidedText(m_bar->backButtonTitle(), Qt::ElideRight, title.width() - kMargin);
            painter.drawText(title.translated(shift.toPoint()), Qt::AlignVCenter | Qt::AlignLeft,
                             shown);
        }
    }

private:
    // An offset of at least the bar's height vertically, or 200 horizontally, counts as moving the
    // title out of sight. The title then takes no width, and the button shrinks to its indicator.
    bool titleShown() const {
        const QPointF shift = m_bar->backButtonTitlePositionAdjustment();
        return !m_bar->backButtonTitle().isEmpty() &&
               std::abs(shift.y()) < NavigationBar::kHeight && std::abs(shift.x()) < 200;
    }
    static QFont titleFont() { return FontRegistry::systemFont(kBackTitleSize); }

    NavigationBar* m_bar;
};

} // namespace

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent) {
    // The look is copied here once, so a later change to the global appearance does not reach a
    // bar that already exists.
    const auto& look = Appearance::navigationBar();
    m_tintColor = look.tintColor;
    m_titleAttributes = look.titleTextAttributes;
    m_backIndicatorImage = look.backIndicatorImage;
    m_backIndicatorMask = look.backIndicatorTransitionMaskImage;
    m_backTitleAdjustment = Appearance::barButtonItem().backButtonTitlePositionAdjustment;
    // relayout uses this pointer without a check, so the button has to exist before anything can
    // trigger a layout.
    m_backButton = new BackButton(this);
    m_backButton->hide();
    connect(m_backButton, &QAbstractButton::clicked, this, &NavigationBar::backTriggered);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

void NavigationBar::setBarStyle(BarStyle style) {
    m_barStyle = style;
    update();
}

void NavigationBar::setTintColor(const std::optional<QColor>& color) {
    m_tintColor = color;
    update();
    // The back button reads the tint while painting, so a repaint is enough for it to pick up the
    // new colour.
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->update();
}

void NavigationBar::setTranslucent(bool translucent) {
    // Setting the same value again emits nothing. On a real change the member is stored before the
    // signal, so listeners that ask the bar read the new state.
    if (m_translucent == translucent)
        return;
    m_translucent = translucent;
    update();
    emit translucentChanged(translucent);
}

void NavigationBar::setBackgroundImage(const std::optional<QImage>& image) {
    m_backgroundImage = image;
    update();
}

void NavigationBar::setShadowImage(const std::optional<QImage>& image) {
    m_shadowImage = image;
    update();
}

void NavigationBar::setTitleTextAttributes(const TextAttributes& attributes) {
    m_titleAttributes = attributes;
    relayout();
}

void NavigationBar::setBackIndicatorImage(const std::optional<QImage>& image) {
    m_backIndicatorImage = image;
    // The indicator's room is a fixed 22 pixels whatever the image, so no new layout is needed.
    m_backButton->update();
}

void NavigationBar::setTitle(const QString& title) {
    m_title = title;
    relayout();
}

QAbstractButton* NavigationBar::backButton() const {
    return m_backButton;
}

void NavigationBar::setBackButtonVisible(bool visible) {
    m_backVisible = visible;
    relayout();
}

void NavigationBar::setBackButtonTitle(const QString& title) {
    m_backTitle = title;
    relayout();
}

// Items deleted by their owner leave null entries in the stored list; these are skipped, so the
// result can be shorter than the list that was set.
QList<BarButtonItem*> NavigationBar::rightItems() const {
    QList<BarButtonItem*> items;
    for (const auto& item : m_rightItems)
        if (item)
            items << item.data();
    return items;
}

void NavigationBar::setItems(QList<QPointer<BarButtonItem>>& slot,
                             const QList<BarButtonItem*>& items) {
    // Items that stay on the bar are not hidden in between. This has to run before the slot is
    // cleared, while the old items are still known.
    for (const auto& old : slot)
        if (old && !items.contains(old.data()))
            old->hide();
    slot.clear();
    for (auto* item : items) {
        if (!item)
            continue;
        // QWidget::setParent hides the widget, which is why show comes after it.
        if (item->parentWidget() != this)
            item->setParent(this);
        item->show();
        slot << item;
    }
    relayout();
}

void NavigationBar::setRightItems(const QList<BarButtonItem*>& items) {
    setItems(m_rightItems, items);
}

QFont NavigationBar::effectiveTitleFont() const {
    if (m_titleAttributes.font)
        return *m_titleAttributes.font;
    QFont font = FontRegistry::systemFont(kDefaultTitleSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

QColor NavigationBar::effectiveTitleColor() const {
    if (m_titleAttributes.foregroundColor)
        return *m_titleAttributes.foregroundColor;
    // Both black styles share the white title.
    return m_barStyle == BarStyle::Default ? QColor(Qt::black) : QColor(Qt::white);
}

QColor NavigationBar::effectiveTintColor() const {
    return m_tintColor.value_or(Appearance::defaultTintColor());
}

QSize NavigationBar::sizeHint() const {
    return {320, kHeight};
}

void NavigationBar::resizeEvent(QResizeEvent*) {
    relayout();
}

// Example for a bar 320 wide: a back button wanting 142 is cut to 320 / 3 = 106, so left is 106.
// One item 50 wide starts at 312 - 50 = 262 and takes 58 on the right. The larger side plus 4
// gives an inset of 110 on both sides, leaving a centred title 100 wide.
void NavigationBar::relayout() {
    int left = 0;
    m_backButton->setVisible(m_backVisible);
    if (m_backVisible) {
        // A long back title takes at most a third of the bar: the title and items keep room.
        const int fitted = std::min(m_backButton->sizeHint().width(),
                                    std::max(2 * kMargin + kIndicatorSize, width() / 3));
        m_backButton->setGeometry(0, 0, fitted, kHeight);
        left = m_backButton->geometry().right() + 1;
    } else {
        left = kMargin;
    }
    int right = width() - kMargin;
    // Runs from the right edge inwards, so the first item in the list ends up outermost.
    for (const auto& item : m_rightItems) {
        if (!item)
            continue;
        const int width = item->sizeHint().width();
        right -= width;
        item->setGeometry(right, 0, width, kHeight);
    }
    // The title is centred on the bar in the room the items leave on both sides; it is
    // shortened only when it is wider than that room.
    const int inset = std::max(left, width() - right) + 4;
    m_titleRect = QRect(inset, 0, std::max(0, width() - 2 * inset), kHeight);
    update();
}

void NavigationBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (m_backgroundImage) {
        // The image is stretched over the whole bar and replaces the style's colour; translucency
        // does not change how it is drawn.
        painter.drawImage(rect(), *m_backgroundImage);
    } else {
        QColor background =
            m_barStyle == BarStyle::Default ? QColor(0xf7, 0xf7, 0xf7) : QColor(0x16, 0x16, 0x16);
        if (m_translucent)
            background.setAlphaF(0.92);
        // Rectangle by rectangle of what is painted: where the items leave several pieces of a
        // row to paint, one fill of the whole bar is handed to the raster engine's thread pool
        // (a translucent colour is blended), and the frame waits for it.
        for (const QRect& piece : event->region())
            painter.fillRect(piece & rect(), background);
    }
    // The line or shadow lies inside the bar's own height, along its bottom edge, and is painted
    // after the background so that it stays visible. A shadow image keeps its height and is
    // stretched across the width.
    if (!m_shadowImage) {
        painter.fillRect(QRect(0, height() - 1, width(), 1), kHairline);
    } else if (!m_shadowImage->isNull()) {
        const int lineHeight = std::max(1, m_shadowImage->height());
        painter.drawImage(QRect(0, height() - lineHeight, width(), lineHeight), *m_shadowImage);
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(effectiveTitleFont());
    painter.setPen(effectiveTitleColor());
    painter.drawText(m_titleRect, Qt::AlignCenter, shownTitle());
}

// Measures with the same font that paintEvent sets, and with the title room from the last
// relayout, so the text returned matches what is drawn.
QString NavigationBar::shownTitle() const {
    return QFontMetrics(effectiveTitleFont())
        .elidedText(m_title, Qt::ElideRight, m_titleRect.width());
}

} // namespace kit
