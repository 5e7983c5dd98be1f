#pragma once

#include "kit/ui/ListModel.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

/// The state the class detail's main button shows. 3 is not a state.
enum EssentialsClassDetailButtonState : std::int64_t {
    EssentialsClassDetailButtonStateNone = 0,
    EssentialsClassDetailButtonStateLoading = 1,
    EssentialsClassDetailButtonStateSync = 2,
    EssentialsClassDetailButtonStateSyncing = 4,
    EssentialsClassDetailButtonStatePlay = 5,
    EssentialsClassDetailButtonStateWatch = 6,
    EssentialsClassDetailButtonStateInactive = 7,
};

/// A row model of the class detail's table. The table's diff tells rows apart by their list
/// identifier, section and cell identifier only, never by what a model holds: two row models
/// of the same item always count as the same (`isEqual`). Whether a row model is the table's
/// last row (`lastItem`) decides whether its row draws the white footer.
class EssentialsClassDetailModel : public kit::ListCellModel {
public:
    bool isEqual(const kit::ListCellModel& other) const override {
        Q_UNUSED(other);
        return true;
    }
    /// Whether the model answers `setLastItem` (rows that can draw the footer).
    virtual bool respondsToLastItem() const { return true; }
    bool lastItem() const { return m_lastItem; }
    void setLastItem(bool last) { m_lastItem = last; }
    /// The model's hash: its identity unless a model defines a value hash.
    virtual quint64 hash() const { return quint64(reinterpret_cast<quintptr>(this)); }

private:
    bool m_lastItem = false;
};

/// The header row: artwork, title, duration and the Share and Watch buttons.
class EssentialsClassDetailHeaderCellModel : public EssentialsClassDetailModel {
public:
    std::optional<QString> identifier;
    std::optional<QString> title;
    std::optional<QString> duration;
    QUrl artworkURL;
    bool showShare = false;
    bool showPlaylist = false;
    bool showWatch = false;
    bool playlistIsOpen = false;
};

/// The main button row.
class EssentialsClassDetailButtonCellModel : public EssentialsClassDetailModel {
public:
    EssentialsClassDetailButtonState state = EssentialsClassDetailButtonStateNone;
};

/// A routine row: a plain value with value equality and a value hash (the screen keys the
/// row's list item by that hash).
class EssentialsClassDetailRoutineCellModel : public EssentialsClassDetailModel {
public:
    std::optional<QString> identifier;
    std::optional<QString> position;
    std::optional<QString> title;
    std::optional<QString> track;
    std::optional<QString> duration;
    bool showDisclosure = false;

    /// Same fields, in the order identifier, position, title, track, duration, lastItem,
    /// showDisclosure (an absent text equals only an absent text).
    bool isEqualToModel(const EssentialsClassDetailRoutineCellModel* other) const;
    /// Value equality: false for null or a model of another class.
    bool isEqualTo(const EssentialsClassDetailModel* other) const;
    /// h = hash(identifier); h = 31h + hash(field) for position, title, track and duration;
    /// then 31h + lastItem and 31h + showDisclosure; unsigned 64-bit, wrapping. An absent text
    /// hashes to 0.
    quint64 hash() const override;
    /// The text hash the value hash uses.
    static quint64 textHash(const std::optional<QString>& text);
};

/// The guide row. It has no value equality: two guide models equal only themselves.
class EssentialsClassDetailGuideCellModel : public EssentialsClassDetailModel {
public:
    std::optional<QString> icon;
    std::optional<QString> title;
};
