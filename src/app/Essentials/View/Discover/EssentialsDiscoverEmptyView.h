#pragma once

#include "kit/ui/EmptyView.h"

/// Hears the empty view's refresh button.
class EssentialsDiscoverEmptyViewDelegate {
public:
    virtual ~EssentialsDiscoverEmptyViewDelegate() = default;
    virtual void emptyViewRefresh() = 0;
};

/// What the Discover screen shows over its grid while no class is stored: a title and a
/// refresh button themed by the brand, and a spinner in the button's place while a refresh
/// runs.
class EssentialsDiscoverEmptyView : public kit::EmptyView {
    Q_OBJECT
public:
    explicit EssentialsDiscoverEmptyView(QWidget* parent = nullptr);

    void setDelegate(EssentialsDiscoverEmptyViewDelegate* delegate) { m_delegate = delegate; }
    EssentialsDiscoverEmptyViewDelegate* delegate() const { return m_delegate; }

    /// The refresh button's action: asks the delegate for a refresh.
    void refresh();

private:
    EssentialsDiscoverEmptyViewDelegate* m_delegate = nullptr;
};
