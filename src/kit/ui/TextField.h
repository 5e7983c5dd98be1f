#pragma once

#include "kit/ui/LayerStyle.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace kit {

/// A one-line text entry with a font (the widget's font), text colour, tint (caret and
/// selection), background colour and a layer look (corner radius, border, clipping).
class TextField : public QWidget, public LayerStyle {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString placeholder() const;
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

    QLineEdit* m_editor;
    QColor m_textColor = Qt::black;
    std::optional<QColor> m_tintColor;
    std::optional<QColor> m_backgroundColor;
};

} // namespace kit
