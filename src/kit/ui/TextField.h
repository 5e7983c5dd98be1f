#pragma once

#include "kit/ui/LayerStyle.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace kit {

class TextField;

/// What a text field asks of its owner. The field holds its delegate weakly: the owner
/// outlives the field or clears it.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    /// The return key was pressed in `textField`; the answer tells whether the field handled
    /// it as a return (it is not used further by the field itself).
    virtual bool textFieldShouldReturn(TextField* textField) = 0;
};

/// A one-line text entry with a font (the widget's font), text colour, tint (caret and
/// selection), background colour and a layer look (corner radius, border, clipping).
class TextField : public QWidget, public LayerStyle {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setPlaceholder(const QString& placeholder);
    bool isSecureTextEntry() const;
    void setSecureTextEntry(bool secure);

    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    std::optional<QColor> tintColor() const { return m_tintColor; }
    void setTintColor(const std::optional<QColor>& color);
    /// None: no background of its own.
    std::optional<QColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<QColor>& color);

    /// Return key presses go to the delegate (none: nobody is asked).
    TextFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(TextFieldDelegate* delegate) { m_delegate = delegate; }

    /// Whether the field takes touches and keys; while it does not, its text cannot be
    /// edited and it gives up the focus, but it keeps its look (it is not disabled).
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled);

    /// Takes the keyboard focus; false when the field does not take input now.
    bool becomeFirstResponder();
    /// Gives up the keyboard focus.
    bool resignFirstResponder();
    bool isFirstResponder() const;

    /// The editor inside, for focus and key input.
    QLineEdit* editor() const { return m_editor; }

    QSize sizeHint() const override;

signals:
    void textChanged(const QString& text);
    void returnPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void layerStyleChanged() override { update(); }
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateEditorPalette();
    void onReturnPressed();

    QLineEdit* m_editor;
    QColor m_textColor = Qt::black;
    std::optional<QColor> m_tintColor;
    std::optional<QColor> m_backgroundColor;
    TextFieldDelegate* m_delegate = nullptr;
    bool m_userInteractionEnabled = true;
};

} // namespace kit
