#pragma once

#include "Essentials/View/ClassDetail/EssentialsClassDetailModels.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailRowStyle.h"

#include "kit/ui/Button.h"
#include "kit/ui/CellNode.h"

#include <QPointer>

#include <functional>
#include <memory>

class QProgressBar;
class QTimer;

namespace kit {
class ActivityIndicatorView;
class Label;
} // namespace kit

/// The main button: a button with a thin progress bar along its top edge.
class ProgressButton : public kit::Button {
    Q_OBJECT
public:
    explicit ProgressButton(QWidget* parent = nullptr);
    /// 2 points high across the button's top edge; progress 0 to 1.
    QProgressBar* progressView() const { return m_progress; }
    /// The bar's progress as a fraction.
    float progress() const;
    void setProgress(float progress, bool animated);
    void layoutProgress();
    /// The bar's colour.
    void setProgressTintColor(const QColor& color);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QProgressBar* m_progress = nullptr;
};

/// The placeholder shown while the class detail loads: a bordered box with a spinner and
/// "Loading", over which a brighter band sweeps again and again.
class EssentialsClassDetailLoadingView : public QWidget {
    Q_OBJECT
public:
    explicit EssentialsClassDetailLoadingView(QWidget* parent = nullptr);
    void startShimmer();
    void stopShimmer();
    bool isShimmering() const { return m_shimmering; }
    kit::Label* loadingLabel() const { return m_label; }
    /// Lays the view out for its frame: the label centred 17 points right of the middle, the
    /// 25-point spinner 10 points left of it; switches the band on.
    void setFrame(const QRect& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setShimmering(bool on);
    void layoutContent();
    kit::ActivityIndicatorView* m_indicator = nullptr;
    kit::Label* m_label = nullptr;
    QTimer* m_sweep = nullptr;
    bool m_shimmering = false;
    qreal m_band = 0; ///< the band's x, points
    qint64 m_pauseUntil = 0;
};

/// A display node whose view is the `ProgressButton`; its load callback runs once, when the
/// view exists.
class EssentialsClassDetailButtonNode : public kit::DisplayNode {
public:
    using LoadCallback = std::function<void(EssentialsClassDetailButtonNode*, ProgressButton*)>;
    explicit EssentialsClassDetailButtonNode(LoadCallback didLoadCallback)
        : m_callback(std::move(didLoadCallback)) {}
    /// The button when its view exists, else null (never makes it).
    ProgressButton* buttonView() const { return m_button; }
    bool userInteractionEnabled() const { return m_interaction; }
    void setUserInteractionEnabled(bool enabled);
    /// Main thread: makes the view in `parent` and runs the load callback once.
    void loadView(QWidget* parent);
    /// Places the view on the node's frame (and its bar with it).
    void applyFrame();

private:
    LoadCallback m_callback;
    QPointer<ProgressButton> m_button;
    bool m_interaction = true;
};

/// A display node whose view is the loading placeholder.
class EssentialsClassDetailLoadingNode : public kit::DisplayNode {
public:
    EssentialsClassDetailLoadingView* view() const { return m_view; }
    void loadView(QWidget* parent);
    void applyFrame();
    void startShimmer();
    void stopShimmer();
    bool shimmerWanted() const { return m_shimmer; }

private:
    QPointer<EssentialsClassDetailLoadingView> m_view;
    bool m_shimmer = false;
};

/// The main button row: the button (or, while the class loads, the placeholder) 10 points
/// in from each side, 44 points high, in a 54-point row. It only shows the state its owner
/// gives it; the owner keeps the button through the loaded block and wires its taps.
class EssentialsClassDetailButtonCell : public kit::CellNode {
public:
    using LoadedBlock = std::function<void(ProgressButton*)>;

    EssentialsClassDetailButtonCell(std::shared_ptr<EssentialsClassDetailButtonCellModel> model,
                                    LoadedBlock loaded, EssentialsClassDetailScreenSize screen);
    static QString cellIdentifier() { return QStringLiteral("EssentialsClassDetailButtonCell"); }

    /// Keeps the model and applies it (title, bar, tappable, placeholder, theme, footer).
    void setModel(std::shared_ptr<EssentialsClassDetailButtonCellModel> model);
    std::shared_ptr<EssentialsClassDetailButtonCellModel> model() const { return m_model; }
    EssentialsClassDetailButtonNode* buttonNode() const { return m_buttonNode; }
    EssentialsClassDetailLoadingNode* loadingNode() const { return m_loadingNode; }
    kit::DisplayNode* footerNode() const { return m_footer; }

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;
    void didLoad(QWidget* view) override;
    void viewDidLayout(QWidget* view) override;

    static constexpr qreal RowHeight = 54;

private:
    void applyState(EssentialsClassDetailButtonState state, bool known);

    std::shared_ptr<EssentialsClassDetailButtonCellModel> m_initialModel;
    std::shared_ptr<EssentialsClassDetailButtonCellModel> m_model;
    LoadedBlock m_loaded;
    EssentialsClassDetailScreenSize m_screen;
    EssentialsClassDetailButtonNode* m_buttonNode = nullptr;
    EssentialsClassDetailLoadingNode* m_loadingNode = nullptr;
    kit::DisplayNode* m_footer = nullptr;
};
