#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class EssentialsRoutine;

/// What a page's rows need of one exercise, copied from the stored record on the main
/// thread: the rows are then built on a worker from this copy, never from live records that
/// a class read may re-attach meanwhile.
struct EssentialsExerciseSnapshot {
    QString identifier;
    bool divider = false;
    std::optional<QColor> shade;
    /// The columns' values in position order, as the server sent them.
    QList<QString> columns;
};

/// The same for one routine, with its class's program template key.
struct EssentialsRoutineSnapshot {
    QString identifier;
    QString classIdentifier;
    QString shortDescription;
    bool hasGuide = false;
    QString guideIdentifier;
    QString guideTitle;
    QList<EssentialsExerciseSnapshot> exercises;
    /// The template key of the class's program; none when the class or program is not
    /// stored.
    std::optional<QString> templateKey;

    /// A copy of `routine` (its exercises as attached, with their columns). Main thread.
    static EssentialsRoutineSnapshot of(const EssentialsRoutine& routine,
                                        const std::optional<QString>& templateKey);
};
