#pragma once

#include "kit/ui/ViewController.h"

#include <QPointer>

#include <functional>

namespace kit {

class PageViewController;

/// Answers which screens lie before and after a page of a `PageViewController`.
class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    /// The page before `page`; null at the first.
    virtual ViewController* viewControllerBefore(PageViewController* pager,
                                                 ViewController* page) = 0;
    /// The page after `page`; null at the last.
    virtual ViewController* viewControllerAfter(PageViewController* pager,
                                                ViewController* page) = 0;
    /// The index of `page` among the pages, -1 when unknown (the default).
    virtual int indexOfViewController(PageViewController* pager, ViewController* page) {
        Q_UNUSED(pager);
        Q_UNUSED(page);
        return -1;
    }
};

/// Hears the end of page turns that a member made (a swipe, the wheel or touchpad, the arrow
/// keys, `goToNext` and `goToPrevious`).
class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    /// The turn ended: `completed` is false when it was cancelled (a swipe let go too early)
    /// and the previous page still shows. `previous` is the page shown before the turn.
    virtual void didFinishAnimating(PageViewController* pager, bool finished,
                                    ViewController* previous, bool completed) {
        Q_UNUSED(pager);
        Q_UNUSED(finished);
        Q_UNUSED(previous);
        Q_UNUSED(completed);
    }
};

/// Horizontal pages of screens, one shown at a time. The pages come from whoever sets them
/// (`setViewController`) and from the data source as the member turns: a horizontal drag
/// (touch or mouse) past a third of the width, a horizontal wheel or touchpad scroll, or the
/// Left and Right keys (wherever the keyboard is in its window while the pages show, except
/// in a text). A turn slides the pages through `Animation` (at once when instant).
/// The pager shows the pages' views but does not own the pages; it passes the appear and
/// disappear callbacks on to the page shown. Main thread only.
class PageViewController : public ViewController {
    Q_OBJECT
public:
    enum class Direction { Forward, Reverse };

    /// `interPageSpacing`: points between two pages while they slide.
    explicit PageViewController(qreal interPageSpacing = 0, QObject* parent = nullptr);
    ~PageViewController() override;

    void setDataSource(PageViewControllerDataSource* dataSource) { m_dataSource = dataSource; }
    void setDelegate(PageViewControllerDelegate* delegate) { m_delegate = delegate; }

    /// The page shown (the one the view will show before the view loads); null when none.
    ViewController* currentViewController() const { return m_current; }
    /// The data source's index of the page shown; -1 when unknown.
    int currentIndex();
    bool isTransitioning() const { return m_transitioning; }

    /// Shows `page` (a no-op for null), sliding in from the right (forward) or the left
    /// (reverse) when animated. `completion` runs when the turn is over (finished false when
    /// another turn cut it short). The delegate is not told.
    void setViewController(ViewController* page, Direction direction, bool animated,
                           std::function<void(bool finished)> completion = {});
    /// Turns to the data source's next or previous page as a member would; false when there
    /// is none or a turn is running.
    bool goToNext(bool animated);
    bool goToPrevious(bool animated);

    /// Seconds a turn takes.
    static constexpr double TurnDuration = 0.3;
    /// A horizontal wheel or touchpad scroll of this many pixels turns a page.
    static constexpr int WheelTurnDistance = 80;

protected:
    void loadView() override;

private:
    class PagerView;
    friend class PagerView;

    void forwardAppearance(bool appearing, bool did, bool animated) override;
    void install(ViewController* page);
    /// Slides from the page shown to `page`.
    void turn(ViewController* page, Direction direction, bool animated, bool byMember,
              std::function<void(bool finished)> completion);
    void finishTurn(ViewController* previous, bool completed, bool byMember,
                    const std::function<void(bool)>& completion, bool finished);
    // Drag handling, from the view.
    void dragMoved(qreal dx);
    void dragEnded(qreal dx);
    void wheelScrolled(qreal dx, Qt::ScrollPhase phase);
    void keyTurn(Direction direction);
    void place(qreal offset);

    PageViewControllerDataSource* m_dataSource = nullptr;
    PageViewControllerDelegate* m_delegate = nullptr;
    qreal m_spacing = 0;
    QPointer<ViewController> m_current;
    QPointer<ViewController> m_incoming;
    Direction m_incomingDirection = Direction::Forward;
    bool m_transitioning = false;
    bool m_dragging = false;
    bool m_onScreen = false;
    qreal m_wheel = 0;
    bool m_wheelSpent = false;
    quint64 m_turns = 0;
    PagerView* m_pagerView = nullptr;
};

} // namespace kit
