#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace kit {

/// A vertically scrolling form: its content is a column (`contentLayout`) that is as wide as
/// the scroll view, followed by a spacer view whose height makes room below the form for an
/// on-screen keyboard (0 while none shows). Main thread only.
class ScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);

    /// The widget that holds the form and the spacer.
    QWidget* contentView() const { return m_content; }
    /// The column the form's views go into (the spacer stays below them).
    QVBoxLayout* contentLayout() const { return m_layout; }
    QWidget* keyboardSpacer() const { return m_spacer; }

    int keyboardSpacerHeight() const { return m_spacerHeight; }
    /// Sets the spacer's height (negative counts as 0); the layout follows when it next runs.
    void setKeyboardSpacerHeight(int height);
    /// Lays the content out now.
    void layoutIfNeeded();

private:
    QWidget* m_content;
    QVBoxLayout* m_layout;
    QWidget* m_spacer;
    int m_spacerHeight = 0;
};

} // namespace kit
