/*
 * Shows the action row of a class detail table: a button with a thin progress bar or, in the same
 * place while loading, a shimmering message. The row's two nodes exist from construction, but
 * their widgets are made only in didLoad, so the nodes hold interaction and shimmer settings until
 * then. Loading the button runs a callback that applies the initial model; later models take the
 * same path through setModel to applyState, which sets both nodes and then has them update their
 * widgets.
 */
#include "Essentials/View/ClassDetail/EssentialsClassDetailButtonCell.h"

#include "Essentials/View/ClassDetail/EssentialsClassDetailRoutineCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailRowStyle.h"
#include "Services/Brand/BrandService.h"
#include "Services/Brand/VLTranslationService.h"

#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Label.h"

#include <QDateTime>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>

// --- ProgressButton ---

ProgressButton::ProgressButton(QWidget* parent) : kit::Button(QString(), parent) {
    m_progress = new QProgressBar(this);
    // Progress is kept in thousandths: 0.4567 is stored as 457 and read back as 0.457.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    setProgressTintColor(QColor(0x00, 0x7a, 0xff));
    layoutProgress();
}

float ProgressButton::progress() const {
    return float(m_progress->value()) / 1000.0f;
}

void ProgressButton::setProgress(float progress, bool animated) {
    Q_UNUSED(animated);
    // Clamped because QProgressBar ignores a value outside its range: 1.2 fills the bar instead of
    // leaving the old value.
    m_progress->setValue(qRound(std::clamp(progress, 0.0f, 1.0f) * 1000.0f));
}

void ProgressButton::setProgressTintColor(const QColor& color) {
    // HexArgb keeps the colour's alpha, which the plain colour name would drop.
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; background: transparent; }"
                       "QProgressBar::chunk { background: %1; }")
            .arg(color.name(QColor::HexArgb)));
}

void ProgressButton::layoutProgress() {
    // No layout manages the bar, so it must be placed again whenever the button's width changes.
    m_progress->setGeometry(0, 0, width(), 2);
}

void ProgressButton::resizeEvent(QResizeEvent* event) {
    kit::Button::resizeEvent(event);
    layoutProgress();
}

// --- loading view ---

namespace {
constexpr qreal BandSpeed = 100; // points per second
constexpr qreal BandWidth = 80;  // points
constexpr qint64 SweepPauseMs = 400;
} // namespace

EssentialsClassDetailLoadingView::EssentialsClassDetailLoadingView(QWidget* parent)
    : QWidget(parent) {
    m_indicator = new kit::ActivityIndicatorView(kit::ActivityIndicatorView::Style::White, this);
    m_indicator->setHidesWhenStopped(true);
    m_label = new kit::Label(QString(), this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setText(
        VLTranslationService::shared().localizedStringForKey(QStringLiteral("Loading"), QString()));
    m_label->setFont(EssentialsClassDetailRowStyle::textFont(20));
    m_label->setTextColor(Qt::white);
    BrandService::shared().themeLabel(m_label, QStringLiteral("essentials_detail_loading_message"));
    m_label->installEventFilter(this);
    m_sweep = new QTimer(this);
    m_sweep->setInterval(33);
    connect(m_sweep, &QTimer::timeout, this, [this] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now < m_pauseUntil)
            return;
        // Each tick moves the band 100 * 33 / 1000 = 3.3 points. In a view 300 wide it runs from
        // -80 to past 380, about 140 ticks or 4.6 s, then waits 400 ms out of sight to the left.
        m_band += BandSpeed * m_sweep->interval() / 1000.0;
        if (m_band > width() + BandWidth) {
            m_band = -BandWidth;
            m_pauseUntil = now + SweepPauseMs;
        }
        update();
    });
}

void EssentialsClassDetailLoadingView::setShimmering(bool on) {
    m_shimmering = on;
    // Starting a running timer would restart its interval, so repeated calls, such as one for each
    // new frame, leave it alone.
    if (on && !m_sweep->isActive())
        m_sweep->start();
    else if (!on)
        m_sweep->stop();
    update();
}

void EssentialsClassDetailLoadingView::startShimmer() {
    setShimmering(true);
    m_indicator->startAnimating();
}

void EssentialsClassDetailLoadingView::stopShimmer() {
    setShimmering(false);
    m_indicator->stopAnimating();
}

void EssentialsClassDetailLoadingView::setFrame(const QRect& frame) {
    setGeometry(frame);
    layoutContent();
    setShimmering(true);
}

bool EssentialsClassDetailLoadingView::eventFilter(QObject* watched, QEvent* event) {
    // The label's font can change after the frame was set (theming when it is polished).
    if (watched == m_label &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::Polish))
        layoutContent();
    return QWidget::eventFilter(watched, event);
}

void EssentialsClassDetailLoadingView::layoutContent() {
    const qreal W = width();
    const qreal H = height();
    const QSize label = m_label->sizeHint();
    // Centres the indicator and label as a pair: 25 for the indicator and a gap of 10 make 35, and
    // half of that, rounded down, shifts the label right. With a width of 300 and a label of 100,
    // the indicator starts at 82 and the label runs from 117 to 217.
    const qreal x = W / 2 - label.width() / 2.0 + 17;
    m_label->setGeometry(
        QRectF(x, H / 2 - label.height() / 2.0, label.width(), label.height()).toRect());
    m_indicator->setGeometry(QRectF(x - 35, H / 2 - 12, 25, 25).toRect());
}

void EssentialsClassDetailLoadingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border(Qt::white);
    // The border is a little stronger while shimmering: 0.3 * 0.3 + 0.3 = 0.39 against 0.3.
    border.setAlphaF(m_shimmering ? 0.3f * 0.3f + 0.3f : 0.3f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-wide pen within the outermost pixels, so the stroke is
    // not cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    if (!m_shimmering)
        return;
    // The gradient is clear at both ends and beyond them, so filling the whole rectangle paints
    // just the band. With m_band at 150 it spans 110 to 190 and is brightest at 150.
    QLinearGradient band(m_band - BandWidth / 2, 0, m_band + BandWidth / 2, 0);
    QColor bright(Qt::white);
    bright.setAlphaF(0);
    band.setColorAt(0, bright);
    bright.setAlphaF(0.25f);
    band.setColorAt(0.5, bright);
    bright.setAlphaF(0);
    band.setColorAt(1, bright);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    painter.setClipPath(clip);
    painter.fillRect(rect(), band);
}

// --- nodes ---

void EssentialsClassDetailButtonNode::setUserInteractionEnabled(bool enabled) {
    // Kept in the node as well, so that loadView can apply a value set before the button existed.
    // A button that takes no interaction lets mouse events through to what lies beneath it.
    m_interaction = enabled;
    if (m_button)
        m_button->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void EssentialsClassDetailButtonNode::loadView(QWidget* parent) {
    if (m_button)
        return;
    m_button = new ProgressButton(parent);
    setUserInteractionEnabled(m_interaction);
    applyFrame();
    m_button->setVisible(!isHidden());
    // Runs last because the callback works on the finished button. It is moved out and cleared
    // first, so it can run only once and what it captured is released afterwards.
    if (m_callback) {
        const LoadCallback callback = std::move(m_callback);
        m_callback = nullptr;
        callback(this, m_button);
    }
}

void EssentialsClassDetailButtonNode::applyFrame() {
    if (!m_button)
        return;
    m_button->setGeometry(frame().toAlignedRect());
    // Qt holds back the resize event of a widget that is not visible, so the bar is laid out here
    // without waiting for it.
    m_button->layoutProgress();
    m_button->setVisible(!isHidden());
}

void EssentialsClassDetailLoadingNode::loadView(QWidget* parent) {
    if (m_view)
        return;
    m_view = new EssentialsClassDetailLoadingView(parent);
    applyFrame();
    if (m_shimmer)
        m_view->startShimmer();
    else
        m_view->stopShimmer();
}

void EssentialsClassDetailLoadingNode::applyFrame() {
    if (!m_view)
        return;
    m_view->setFrame(frame().toAlignedRect());
    m_view->setVisible(!isHidden());
}

void EssentialsClassDetailLoadingNode::startShimmer() {
    // Remembered so that a view loaded later starts in the state last asked for.
    m_shimmer = true;
    if (m_view)
        m_view->startShimmer();
}

void EssentialsClassDetailLoadingNode::stopShimmer() {
    m_shimmer = false;
    if (m_view)
        m_view->stopShimmer();
}

// --- row ---

EssentialsClassDetailButtonCell::EssentialsClassDetailButtonCell(
    std::shared_ptr<EssentialsClassDetailButtonCellModel> model, LoadedBlock loaded,
    EssentialsClassDetailScreenSize screen)
    : m_initialModel(std::move(model)), m_loaded(std::move(loaded)), m_screen(screen) {
    // The callback must not keep the row alive: it reaches it through the node's owner.
    auto callback = [this](EssentialsClassDetailButtonNode*, ProgressButton* button) {
        // The caller's block comes before the model, so a title it sets is replaced by that of any
        // state applyState knows.
        if (m_loaded)
            m_loaded(button);
        if (const auto primary = BrandService::shared().primaryColor())
            button->setProgressTintColor(*primary);
        setModel(m_initialModel);
    };
    // A last row's view reaches down to the table's bottom edge, where its footer shows.
    if (m_initialModel && m_initialModel->lastItem())
        setExtendsToTableBottom(true);
    m_loadingNode = addSubnode(std::make_unique<EssentialsClassDetailLoadingNode>());
    m_buttonNode = addSubnode(std::make_unique<EssentialsClassDetailButtonNode>(callback));
}

QSizeF EssentialsClassDetailButtonCell::calculateSizeThatFits(const QSizeF& constrained) {
    Q_UNUSED(constrained);
    // The width is that of the screen given at construction, whatever the constraint.
    return QSizeF(m_screen.width(), RowHeight);
}

void EssentialsClassDetailButtonCell::layout() {
    const qreal w = frame().width();
    // Both nodes share one box, as only one of them shows at a time: a row 375 wide gives 355 by
    // 44 at x = 10.
    const QRectF box(10, 0, w - 20, 44);
    m_buttonNode->setFrame(box);
    m_loadingNode->setFrame(box);
    if (m_footer)
        m_footer->setFrame(QRectF(0, frame().height(), std::max<qreal>(1024, w),
                                  EssentialsClassDetailFooterHeight));
}

void EssentialsClassDetailButtonCell::didLoad(QWidget* view) {
    // The loading view is made first because loading the button applies the model, and applyState
    // then finds both widgets in place.
    m_loadingNode->loadView(view);
    m_buttonNode->loadView(view);
}

void EssentialsClassDetailButtonCell::viewDidLayout(QWidget* view) {
    Q_UNUSED(view);
    m_loadingNode->applyFrame();
    m_buttonNode->applyFrame();
}

void EssentialsClassDetailButtonCell::setModel(
    std::shared_ptr<EssentialsClassDetailButtonCellModel> model) {
    // Without a model the row takes the look of the None state, while m_model and a footer already
    // added stay.
    if (!model) {
        applyState(EssentialsClassDetailButtonStateNone, true);
        return;
    }
    m_model = model;
    const auto state = model->state;
    // An unknown state, which is 3 or anything outside 0 to 7, leaves the row's look as it was;
    // the model is still stored and its footer still added.
    const bool known = state >= 0 && state <= 7 && state != 3;
    applyState(state, known);
    // The footer is added once and stays when a later model is not the last item. It starts at the
    // row's bottom edge, outside its frame, and layout() places it again when the row's size
    // changes.
    if (model->lastItem() && !m_footer) {
        auto footer = std::make_unique<kit::DisplayNode>();
        footer->setBackgroundColor(QColor(Qt::white));
        footer->setFrame(QRectF(0, frame().height(), std::max<qreal>(1024, frame().width()),
                                EssentialsClassDetailFooterHeight));
        m_footer = insertSubnode(std::move(footer), 0);
        setExtendsToTableBottom(true);
        setNeedsDisplay();
    }
}

void EssentialsClassDetailButtonCell::applyState(EssentialsClassDetailButtonState state,
                                                 bool known) {
    if (!known)
        return;
    ProgressButton* button = m_buttonNode->buttonView();
    QString title;
    bool barHidden = true;
    bool keepBar = false;
    bool tappable = false;
    bool loading = false;
    // An empty themeClass means no theming call: Watch and Inactive keep whatever theme the button
    // had before.
    std::optional<QString> themeClass = QStringLiteral("secondary");
    switch (state) {
    case EssentialsClassDetailButtonStateNone:
        break;
    case EssentialsClassDetailButtonStateLoading:
        title = QStringLiteral("Loading");
        // Leaves the bar's visibility alone, since the whole button is hidden while loading.
        keepBar = true;
        loading = true;
        break;
    case EssentialsClassDetailButtonStateSync:
        title = QStringLiteral("Sync");
        tappable = true;
        break;
    case EssentialsClassDetailButtonStateSyncing:
        // The title is chosen only here, so a button that began at 0 reads "Waiting" until a model
        // is set again after progress has moved. Progress of 0.0004 is stored as 0 and still
        // counts as waiting.
        title = button && button->progress() != 0.0f ? QStringLiteral("Syncing")
                                                     : QStringLiteral("Waiting");
        barHidden = false;
        break;
    case EssentialsClassDetailButtonStatePlay:
        title = QStringLiteral("Play");
        tappable = true;
        themeClass = QStringLiteral("primary");
        break;
    case EssentialsClassDetailButtonStateWatch:
        title = QStringLiteral("Watch");
        tappable = true;
        themeClass.reset();
        break;
    case EssentialsClassDetailButtonStateInactive:
        themeClass.reset();
        break;
    }
    m_buttonNode->setUserInteractionEnabled(tappable);
    m_buttonNode->setHidden(loading);
    m_loadingNode->setHidden(!loading);
    if (loading)
        m_loadingNode->startShimmer();
    else
        m_loadingNode->stopShimmer();
    // Title, bar and theme need the widget. Before it is loaded they are skipped, and the load
    // callback applies the initial model once it exists.
    if (button) {
        button->setTitle(title);
        if (!keepBar)
            button->progressView()->setHidden(barHidden);
        if (themeClass)
            BrandService::shared().themeButton(button, QString(), *themeClass);
    }
    // Must follow the setHidden calls above, because applyFrame is what copies each node's hidden
    // flag to its widget.
    m_buttonNode->applyFrame();
    m_loadingNode->applyFrame();
}
