#pragma once

#include "kit/ui/ListModel.h"
#include "kit/ui/TableView.h"

#include <QString>

#include <memory>
#include <optional>

namespace kit {
class Label;
}

/// One row of the open-playlist screen: a track's 0-based index and the texts shown for it.
class AudioPlaylistCellModel : public kit::ListCellModel {
public:
    unsigned index = 0;
    std::optional<QString> position; ///< "1." for the first track
    std::optional<QString> title;
    std::optional<QString> duration; ///< "m:ss", empty for 0 seconds

    /// Equal when position, title and duration are each equal (two missing texts are
    /// equal); the index is not compared.
    bool isEqual(const kit::ListCellModel& other) const override;
    bool operator==(const AudioPlaylistCellModel& other) const;
    /// (hash of position × 31 + hash of title) × 31 + hash of duration, wrapping.
    quint32 hash() const;
};

/// Draws a track row: position, title (wrapping) and duration over a clear background, with a
/// thin white line along the row's bottom, under the accessory too.
class AudioPlaylistCell : public kit::TableViewCell {
    Q_OBJECT
public:
    static QString cellIdentifier() { return QStringLiteral("AudioPlaylistCell"); }

    explicit AudioPlaylistCell(QWidget* parent = nullptr);

    std::shared_ptr<const AudioPlaylistCellModel> model() const { return m_model; }
    void setModel(std::shared_ptr<const AudioPlaylistCellModel> model);

    kit::Label* position() const { return m_position; }
    kit::Label* title() const { return m_title; }
    kit::Label* duration() const { return m_duration; }
    QWidget* line() const { return m_line; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutLabels();

    std::shared_ptr<const AudioPlaylistCellModel> m_model;
    kit::Label* m_position = nullptr;
    kit::Label* m_title = nullptr;
    kit::Label* m_duration = nullptr;
    QWidget* m_line = nullptr;
};
