#pragma once

#include "Services/Storage/VLRecord.h"

#include <QString>

/// One text cell of an exercise row. Its key is always derived from the row and the
/// position ("<exercise id>_<position>"); a key set from outside is ignored, so the writer
/// sets both fields before loading, merging or saving a column.
class EssentialsExerciseColumn : public VLRecord {
public:
    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    /// "%@_%u" from `exerciseIdentifier` and `position`.
    QString identifier() const;
    /// Ignored: the key follows the two fields.
    void setIdentifier(const QString&) {}
    QString exerciseIdentifier() const { return m_exerciseIdentifier; }
    void setExerciseIdentifier(const QString& v) { m_exerciseIdentifier = v; }
    quint64 position() const { return m_position; }
    void setPosition(quint64 v) { m_position = v; }
    /// The cell's text; null when the cell has none.
    QString value() const { return m_value; }
    void setValue(const QString& v) { m_value = v; }

    /// Copies the row identifier, the position and the value of `server`.
    void applyServerChanges(const EssentialsExerciseColumn& server);

private:
    QString m_exerciseIdentifier;
    quint64 m_position = 0;
    QString m_value;
};
