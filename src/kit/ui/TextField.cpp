/*
 * Wraps a frameless, transparent `QLineEdit` in a widget that paints the background and border.
 * The editor holds the text, echo mode and focus, and the field reads them back from there instead
 * of keeping copies. Colours are stored in the field and written to the editor's palette together
 * whenever one of them changes. Font changes reach the editor through the widget's change event.
 */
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
    connect(m_editor, &QLineEdit::returnPressed, this, &TextField::onReturnPressed);
    // Focus given to the field itself goes on to the editor, which takes the keys.
    setFocusProxy(m_editor);
    // The editor must exist by now, because a font change calls `changeEvent` at once and that
    // uses it.
    setFont(FontRegistry::systemFont(kDefaultSize));
    updateEditorPalette();
}

QString TextField::text() const {
    return m_editor->text();
}

void TextField::setText(const QString& text) {
    m_editor->setText(text);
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

void TextField::onReturnPressed() {
    emit returnPressed();
    // The delegate is read after the signal, so a slot that clears or replaces it decides who is
    // asked. The answer is ignored.
    if (m_delegate)
        m_delegate->textFieldShouldReturn(this);
}

void TextField::setUserInteractionEnabled(bool enabled) {
    m_userInteractionEnabled = enabled;
    // Read-only instead of disabled, so the editor keeps its normal palette.
    m_editor->setReadOnly(!enabled);
    m_editor->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    // Mouse events pass through the field and its editor to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    if (!enabled)
        m_editor->clearFocus();
}

bool TextField::becomeFirstResponder() {
    if (!m_userInteractionEnabled)
        return false;
    m_editor->setFocus(Qt::OtherFocusReason);
    // True means that focus was requested; the editor may receive it later, for instance once its
    // window is active.
    return true;
}

bool TextField::resignFirstResponder() {
    m_editor->clearFocus();
    return true;
}

bool TextField::isFirstResponder() const {
    // The window's focus child, also while the window is not the active one.
    return m_editor->hasFocus() || m_editor->window()->focusWidget() == m_editor;
}

void TextField::updateEditorPalette() {
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Text, m_textColor);
    QColor placeholder = m_textColor;
    // Replaces the text colour's alpha instead of scaling it, so a translucent text colour gets
    // the same 35% placeholder.
    placeholder.setAlphaF(0.35);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    // Without a tint of its own the field takes the default one as it is at this moment.
    const QColor tint = m_tintColor.value_or(Appearance::defaultTintColor());
    palette.setColor(QPalette::Highlight, tint);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Lets the background painted by the field show through the editor.
    palette.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(palette);
}

void TextField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_editor->setFont(font());
        // The size hint depends on the font's height, so parent layouts have to ask for it again.
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

QSize TextField::sizeHint() const {
    return {200, QFontMetrics(font()).height() + 2 * kInset};
}

void TextField::resizeEvent(QResizeEvent*) {
    // Inset at the sides only: the editor takes the full height and centres its line within it.
    m_editor->setGeometry(rect().adjusted(kInset, 0, -kInset, 0));
}

void TextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (m_backgroundColor) {
        // The fill follows the layer outline only while clipping is on; otherwise it covers the
        // whole rectangle.
        if (clipsToBounds())
            painter.fillPath(layerOutline(bounds), *m_backgroundColor);
        else
            painter.fillRect(bounds, *m_backgroundColor);
    }
    // Drawn last, so the fill cannot cover the border.
    drawLayerBorder(painter, bounds);
}

} // namespace kit
