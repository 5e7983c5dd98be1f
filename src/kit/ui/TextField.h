#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace kit {

/// A one-line text entry with a font (the widget's font), text colour, tint (caret and
/// selection), background colour and a layer look (corner radius, border, clipping).
class TextField : public QWidget {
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
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);

    /// The editor inside, for focus and key input.
    QLineEdit* editor() const { return m_editor; }

    QSize sizeHint() const override;

signals:
    void textChanged(const QString& text);
    void returnPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateEditorPalette();

    QLineEdit* m_editor;
    QColor m_textColor = Qt::black;
    std::optional<QColor> m_tintColor;
    std::optional<QColor> m_backgroundColor;
    qreal m_cornerRadius = 0;
    qreal m_borderWidth = 0;
    QColor m_borderColor = Qt::black;
    bool m_clipsToBounds = false;
};

} // namespace kit
