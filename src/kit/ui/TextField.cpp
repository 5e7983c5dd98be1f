#include "kit/ui/TextField.h"

#include "kit/ui/Appearance.h"
#include "kit/ui/FontRegistry.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace kit {

namespace {
constexpr int kDefaultSize = 17;
constexpr int kInset = 8;
} // namespace

TextField::TextField(QWidget* parent) : QWidget(parent), m_editor(new QLineEdit(this)) {
    m_editor->setFrame(false);
    m_editor->setAttribute(Qt::WA_TranslucentBackground);
    m_editor->setAutoFillBackground(false);
    connect(m_editor, &QLineEdit::textChanged, this, &TextField::textChanged);
    connect(m_editor, &QLineEdit::returnPressed, this, &TextField::returnPressed);
    setFocusProxy(m_editor);
    setFont(FontRegistry::systemFont(kDefaultSize));
    updateEditorPalette();
}

QString TextField::text() const {
    return m_editor->text();
}

void TextField::setText(const QString& text) {
    m_editor->setText(text);
}

QString TextField::placeholder() const {
    return m_editor->placeholderText();
}

void TextField::setPlaceholder(const QString& placeholder) {
    m_editor->setPlaceholderText(placeholder);
}

bool TextField::isSecureTextEntry() const {
    return m_editor->echoMode() == QLineEdit::Password;
}

void TextField::setSecureTextEntry(bool secure) {
    m_editor->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
}

void TextField::setTextColor(const QColor& color) {
    m_textColor = color;
    updateEditorPalette();
}

void TextField::setTintColor(const std::optional<QColor>& color) {
    m_tintColor = color;
    updateEditorPalette();
}

void TextField::setBackgroundColor(const std::optional<QColor>& color) {
    m_backgroundColor = color;
    update();
}

void TextField::updateEditorPalette() {
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Text, m_textColor);
    QColor placeholder = m_textColor;
    placeholder.setAlphaF(0.35);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    const QColor tint = m_tintColor.value_or(Appearance::defaultTintColor());
    palette.setColor(QPalette::Highlight, tint);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(palette);
}

void TextField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_editor->setFont(font());
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

QSize TextField::sizeHint() const {
    return {200, QFontMetrics(font()).height() + 2 * kInset};
}

void TextField::resizeEvent(QResizeEvent*) {
    m_editor->setGeometry(rect().adjusted(kInset, 0, -kInset, 0));
}

void TextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (m_backgroundColor) {
        if (clipsToBounds())
            painter.fillPath(layerOutline(bounds), *m_backgroundColor);
        else
            painter.fillRect(bounds, *m_backgroundColor);
    }
    drawLayerBorder(painter, bounds);
}

} // namespace kit
