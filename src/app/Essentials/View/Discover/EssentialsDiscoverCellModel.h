#pragma once

#include "kit/ui/ListModel.h"

#include <QString>
#include <QUrl>

#include <optional>

/// What one tile of the Discover grid shows: the class identifier, the program name (left
/// empty by the screen) and the artwork URL. A plain value; its hash is the tile's identity
/// in the grid's list model, so a tile whose identifier or artwork changes is a new tile.
class EssentialsDiscoverCellModel : public kit::ListCellModel {
public:
    std::optional<QString> identifier;
    std::optional<QString> programName;
    std::optional<QUrl> artworkURL;

    /// The three fields in order: equal when both are absent or their contents are equal.
    bool isEqualToModel(const EssentialsDiscoverCellModel& other) const;
    bool isEqual(const kit::ListCellModel& other) const override;

    /// ((hash(identifier) * 31) + hash(programName)) * 31 + hash(artworkURL), in wrapping
    /// unsigned 64-bit arithmetic; an absent field hashes to 0.
    quint64 hash() const;
    /// The hash of a text (0 when absent); stable within a run.
    static quint64 hashOf(const std::optional<QString>& text);
};
