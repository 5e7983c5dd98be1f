/*
 * Fills and lays out one track row from a value model. Models compare and hash by the texts they
 * show, so rows that look alike count as equal. New texts and resizes both end in layoutLabels,
 * because the title gets the room that the position and the duration leave.
 */
#include "Views/Audio/AudioPlaylistCell.h"

#include "Services/Brand/BrandService.h"

#include "kit/ui/BackgroundColor.h"
#include "kit/ui/Label.h"

#include <QResizeEvent>

namespace {
constexpr int kMargin = 10;
constexpr int kPositionWidth = 30;
constexpr int kDurationMaximumWidth = 50;

quint32 textHash(const std::optional<QString>& text) {
    // A missing text counts as 0. Equality stays stricter than the hash, as a missing text is not
    // equal to an empty one.
    return text ? quint32(qHash(*text)) : 0u;
}
} // namespace

bool AudioPlaylistCellModel::isEqual(const kit::ListCellModel& other) const {
    if (&other == this)
        return true;
    // A model of another type gives null here and so is never equal.
    const auto* model = dynamic_cast<const AudioPlaylistCellModel*>(&other);
    return model && *this == *model;
}

bool AudioPlaylistCellModel::operator==(const AudioPlaylistCellModel& other) const {
    return position == other.position && title == other.title && duration == other.duration;
}

quint32 AudioPlaylistCellModel::hash() const {
    // Leaves out the index just as equality does, so equal models have equal hashes. Text hashes
    // of 1, 2 and 3 give (1 * 31 + 2) * 31 + 3 = 1026; unsigned overflow simply wraps.
    return (textHash(position) * 31u + textHash(title)) * 31u + textHash(duration);
}

AudioPlaylistCell::AudioPlaylistCell(QWidget* parent) : kit::TableViewCell(parent) {
    setBackgroundColor(std::nullopt);
    // The row draws its own line, m_line, in place of the built-in separator.
    setShowsSeparator(false);
    m_position = new kit::Label(QString(), contentView());
    m_position->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_position->setNumberOfLines(1);
    m_title = new kit::Label(QString(), contentView());
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setNumberOfLines(2); // a longer title ends in an ellipsis
    m_duration = new kit::Label(QString(), contentView());
    m_duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_duration->setNumberOfLines(1);
    for (kit::Label* label : {m_position, m_title, m_duration})
        label->setTextColor(Qt::white);
    auto& brand = BrandService::shared();
    brand.themeLabel(m_position, QStringLiteral("playlist_position"));
    brand.themeLabel(m_title, QStringLiteral("playlist_title"));
    brand.themeLabel(m_duration, QStringLiteral("playlist_duration"));
    // On the cell itself, so that it spans the whole row, under the accessory too.
    m_line = new QWidget(this);
    kit::setBackgroundColor(m_line, QColor(255, 255, 255, int(255 * 0.6)));
}

void AudioPlaylistCell::setModel(std::shared_ptr<const AudioPlaylistCellModel> model) {
    m_model = std::move(model);
    // No model, or a missing text, clears the label, so a reused cell shows nothing of its former
    // row.
    m_position->setText(m_model ? m_model->position.value_or(QString()) : QString());
    m_title->setText(m_model ? m_model->title.value_or(QString()) : QString());
    m_duration->setText(m_model ? m_model->duration.value_or(QString()) : QString());
    // A duration of another length moves the title's right edge even without a resize.
    layoutLabels();
}

void AudioPlaylistCell::resizeEvent(QResizeEvent* event) {
    kit::TableViewCell::resizeEvent(event);
    layoutLabels();
}

void AudioPlaylistCell::layoutLabels() {
    const QWidget* content = contentView();
    const int w = content->width();
    const int h = content->height();
    m_position->setGeometry(kMargin, 0, kPositionWidth, h);
    const int wanted = m_duration->text().isEmpty()
                           ? 0
                           : m_duration->fontMetrics().horizontalAdvance(m_duration->text()) + 2;
    const int durationWidth = std::min(kDurationMaximumWidth, wanted);
    m_duration->setGeometry(w - durationWidth, 0, durationWidth, h);
    // The title wraps within what is left; the row keeps its height.
    const int titleLeft = m_position->geometry().right() + 1 + kMargin;
    // With a content width of 320 and a duration 32 wide, the title runs from 50 to 278 and is 228
    // wide. An empty duration takes no width, which gives the title 260.
    const int titleRight = m_duration->geometry().left() - kMargin;
    // Cells narrower or lower than the margins would give negative sizes, so both stop at 0.
    m_title->setGeometry(titleLeft, kMargin, std::max(0, titleRight - titleLeft),
                         std::max(0, h - 2 * kMargin));
    // Measured on the cell rather than the content view, and raised so that the content view does
    // not cover it.
    m_line->setGeometry(0, height() - 1, width(), 1);
    m_line->raise();
}
