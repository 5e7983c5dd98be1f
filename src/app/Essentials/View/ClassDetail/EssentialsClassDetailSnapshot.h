#pragma once

#include "Essentials/View/ClassDetail/EssentialsClassDetailModels.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class EssentialsClass;
class EssentialsClassSummary;

/// What the rows of the class detail show, read on the main thread from the stored summary
/// or class, its playlist and the main button's state: the item builder then makes the rows
/// on a worker without touching a service or a record.
struct EssentialsClassDetailSnapshot {
    /// One routine row's texts.
    struct Routine {
        QString identifier;
        QString title;
        /// The title of the routine's own track; only in an integrated playlist with one
        /// track per routine.
        std::optional<QString> track;
        std::optional<QString> duration;
    };

    /// Whether the class was read; otherwise only its summary (or nothing) is known, and the
    /// rows are the header and the main button.
    bool hasClass = false;
    /// The class's identifier (a class only).
    std::optional<QString> identifier;
    /// The class's or summary's title; none without either.
    std::optional<QString> title;
    /// The class's formatted total time (a class only).
    std::optional<QString> duration;
    QUrl artworkURL;
    /// The class has usable music that needs no sync.
    bool showPlaylist = false;
    bool playlistIsOpen = false;
    bool showWatch = false;
    QList<Routine> routines;
    /// The class guide's title, when the class has a guide.
    std::optional<QString> guideTitle;
    EssentialsClassDetailButtonState buttonState = EssentialsClassDetailButtonStateNone;

    /// The summary's rows (a null summary: an empty header). Main thread.
    static EssentialsClassDetailSnapshot
    ofSummary(const std::shared_ptr<EssentialsClassSummary>& summary,
              EssentialsClassDetailButtonState buttonState);
    /// The class's rows. Main thread.
    static EssentialsClassDetailSnapshot ofClass(const std::shared_ptr<EssentialsClass>& cls,
                                                 EssentialsClassDetailButtonState buttonState);

    /// The class has music it can play: a playlist with tracks, not of mode "NONE", and for
    /// "INTEGRATED" one track per routine. Main thread.
    static bool hasPlaylistForClass(const std::shared_ptr<EssentialsClass>& cls);
    static bool hasVideoForClass(const std::shared_ptr<EssentialsClass>& cls);
    /// The routines' clips, in routine order (routines without one are skipped).
    static QList<QUrl> videosForClass(const std::shared_ptr<EssentialsClass>& cls);
};
