#pragma once

#include <QColor>
#include <QWidget>

namespace kit {

/// A read-only text with a font (the widget's font), a text colour, an alignment and a number
/// of lines (0: as many as needed; 1 by default). A text that takes more lines than that ends
/// in an ellipsis on the last one.
class Label : public QWidget {
    Q_OBJECT
public:
    explicit Label(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);
    void setNumberOfLines(int lines);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return m_numberOfLines != 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    QColor m_textColor = Qt::black;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    int m_numberOfLines = 1;
};

} // namespace kit
