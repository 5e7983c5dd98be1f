/*
 * Runs the pull-to-refresh display of a collection view: a spinner with an optional title, placed
 * in the view's viewport. The shortcut keys call `trigger`, which enters the refreshing state and
 * emits `valueChanged`; `beginRefreshing` and `endRefreshing` change the same state without the
 * signal. All of them go through `setRefreshing`, which keeps the flag, the spinner and the view
 * in step.
 */
#include "kit/ui/RefreshControl.h"

#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/Label.h"

#include <QShortcut>
#include <QVBoxLayout>

namespace kit {

RefreshControl::RefreshControl(CollectionView* view)
    : QWidget(view ? view->viewport() : nullptr), m_view(view) {
    setObjectName(QStringLiteral("kitRefreshControl"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 6);
    layout->setSpacing(4);
    m_spinner = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, this);
    m_spinner->setHidesWhenStopped(false);
    m_title = new Label(QString(), this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextColor(QColor(110, 110, 110));
    QFont font = m_title->font();
    font.setPixelSize(12);
    m_title->setFont(font);
    m_title->hide();
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    layout->addWidget(m_title);
    layout->addStretch();
    // Lets mouse input over the control reach the view beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    if (view) {
        if (view->m_refreshControl && view->m_refreshControl != this)
            view->m_refreshControl->deleteLater();
        view->m_refreshControl = this;
        view->layoutCells(false);
        // On the view, so that they work only while it is shown.
        for (const QKeySequence& keys :
             {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
            auto* shortcut =
                new QShortcut(keys, view, this, &RefreshControl::trigger, Qt::WindowShortcut);
            m_shortcuts.append(shortcut);
        }
    }
}

RefreshControl::~RefreshControl() {
    // The shortcuts are children of the view and would outlive the control; a pointer is null if
    // the view has already deleted its shortcut.
    for (const auto& shortcut : std::as_const(m_shortcuts))
        delete shortcut.data();
}

QString RefreshControl::title() const {
    return m_title->text();
}

void RefreshControl::setTitle(const QString& title) {
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

void RefreshControl::beginRefreshing() {
    setRefreshing(true);
}

void RefreshControl::endRefreshing() {
    setRefreshing(false);
}

void RefreshControl::trigger() {
    if (m_refreshing)
        return;
    // The state changes before the signal, so a handler may call `endRefreshing` at once; in the
    // other order that call would do nothing and the spinner would run on.
    setRefreshing(true);
    emit valueChanged();
}

void RefreshControl::setRefreshing(bool refreshing) {
    if (refreshing == m_refreshing)
        return;
    m_refreshing = refreshing;
    if (refreshing)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
    if (m_view)
        m_view->refreshingChanged(refreshing);
}

void RefreshControl::setPullDistance(double distance) {
    // While refreshing, the control stays visible even at distance 0.
    setVisible(m_refreshing || distance > 0);
    if (!m_refreshing)
        m_spinner->update();
}

} // namespace kit
