#pragma once

#include <QPointer>
#include <QWidget>

class QShortcut;

namespace kit {

class ActivityIndicatorView;
class CollectionView;
class Label;

/// Pull-to-refresh at the top of a collection view. The member starts a refresh by pulling
/// the content down past the control (`TriggerDistance`, by dragging, the mouse wheel or a
/// touchpad) or by the refresh key (F5, Ctrl+R); the control then shows its spinner, keeps
/// its room open above the content and sends `valueChanged`, until `endRefreshing`. The keys
/// work anywhere in the window while the view is shown, and in the view when it has focus. While
/// refreshing, further pulls start nothing. `beginRefreshing` shows the refreshing look
/// without sending `valueChanged`. Main thread only.
class RefreshControl : public QWidget {
    Q_OBJECT
public:
    static constexpr double Height = 60;          ///< points, the room it takes
    static constexpr double TriggerDistance = 60; ///< points pulled past the top

    /// Puts the control into `view` (replacing one it had).
    explicit RefreshControl(CollectionView* view);
    ~RefreshControl() override;

    QString title() const;
    /// The text under the spinner (plain text).
    void setTitle(const QString& title);

    bool isRefreshing() const { return m_refreshing; }
    void beginRefreshing();
    void endRefreshing();

    ActivityIndicatorView* activityIndicator() const { return m_spinner; }

signals:
    /// The member started a refresh.
    void valueChanged();

private:
    friend class CollectionView;
    /// A pull or the key asked for a refresh.
    void trigger();
    void setRefreshing(bool refreshing);
    /// How far the content is pulled down now (0 at rest).
    void setPullDistance(double distance);

    QPointer<CollectionView> m_view;
    ActivityIndicatorView* m_spinner = nullptr;
    Label* m_title = nullptr;
    QList<QPointer<QShortcut>> m_shortcuts;
    bool m_refreshing = false;
};

} // namespace kit
