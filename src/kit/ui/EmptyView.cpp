/*
 * Builds a vertically centred column of title and button, with a spinner sharing the button's
 * cell, and switches between the two as a refresh starts and stops. A click is only passed on as a
 * signal: nothing here begins a refresh by itself.
 */
#include "kit/ui/EmptyView.h"

#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace kit {

EmptyView::EmptyView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("kitEmptyView"));
    m_title = new Label(QString(), this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setNumberOfLines(0);
    m_button = new Button(QString(), this);
    m_button->setTitleColor(QColor(0, 122, 255), ControlState::Normal);
    m_button->setTitleColor(QColor(0, 122, 255, 110), ControlState::Highlighted);
    m_spinner = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, this);
    connect(m_button, &Button::clicked, this, &EmptyView::refreshRequested);

    // The spinner takes the button's place.
    auto* slot = new QWidget(this);
    auto* stack = new QStackedLayout(slot);
    // Lets both widgets be visible at once; the default mode would show just the current one and
    // hide the spinner.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(m_button);
    stack->addWidget(m_spinner);
    stack->setAlignment(m_spinner, Qt::AlignCenter);
    // Keeps the cell at least 44 pixels high whichever of the two is showing.
    slot->setMinimumHeight(44);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(m_title);
    layout->addWidget(slot, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    m_spinner->stopAnimating();
    m_button->show();
}

void EmptyView::setTitle(const QString& title) {
    m_title->setText(title);
}

void EmptyView::setButtonTitle(const QString& title) {
    m_button->setTitle(title);
    m_button->updateGeometry();
}

void EmptyView::startRefresh() {
    m_spinner->startAnimating();
    m_button->hide();
}

void EmptyView::stopRefresh() {
    m_spinner->stopAnimating();
    m_button->show();
}

bool EmptyView::isRefreshing() const {
    // The spinner's state is the only record of a refresh; there is no separate flag to keep in
    // step.
    return m_spinner->isAnimating();
}

void EmptyView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

} // namespace kit
