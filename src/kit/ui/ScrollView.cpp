/*
 * Stacks the caller's layout, a stretch and a fixed-height spacer in one content widget, so that a
 * taller spacer lengthens what can be scrolled.
 */
#include "kit/ui/ScrollView.h"

#include <QVBoxLayout>

namespace kit {

ScrollView::ScrollView(QWidget* parent)
    : QScrollArea(parent), m_content(new QWidget), m_layout(new QVBoxLayout),
      m_spacer(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(m_layout);
    // Takes up the spare height when the form is shorter than the viewport, keeping the form at
    // the top.
    column->addStretch(1);
    m_spacer->setObjectName(QStringLiteral("keyboardSpacer"));
    m_spacer->setFixedHeight(0);
    column->addWidget(m_spacer);
    setWidget(m_content);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    viewport()->setPalette(palette);
    m_content->setAutoFillBackground(false);
}

void ScrollView::setKeyboardSpacerHeight(int height) {
    m_spacerHeight = qMax(0, height);
    m_spacer->setFixedHeight(m_spacerHeight);
}

void ScrollView::layoutIfNeeded() {
    // Activated first, so that the size hint read below already counts the spacer's new height.
    // With a viewport of 600, a hint of 450 gives 600 and a hint of 800 gives 800.
    if (auto* layout = m_content->layout())
        layout->activate();
    // The content's height follows the spacer at once, not on the next event loop turn.
    m_content->resize(viewport()->width(),
                      qMax(viewport()->height(), m_content->sizeHint().height()));
}

} // namespace kit
