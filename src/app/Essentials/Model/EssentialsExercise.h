#pragma once

#include "Services/Storage/VLRecord.h"

#include <QColor>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class EssentialsExerciseColumn;

/// One row of a routine's exercise sheet, with its text cells attached in memory.
class EssentialsExercise : public VLRecord {
public:
    using Columns = QList<std::shared_ptr<EssentialsExerciseColumn>>;

    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    QString classIdentifier() const { return m_classIdentifier; }
    void setClassIdentifier(const QString& v) { m_classIdentifier = v; }
    QString routineIdentifier() const { return m_routineIdentifier; }
    void setRoutineIdentifier(const QString& v) { m_routineIdentifier = v; }
    quint64 position() const { return m_position; }
    void setPosition(quint64 v) { m_position = v; }
    /// In memory only: the row's cells in position order.
    Columns columns() const { return m_columns; }
    void setColumns(const Columns& v) { m_columns = v; }
    bool divider() const { return m_divider; }
    void setDivider(bool v) { m_divider = v; }
    /// The row's background; nothing when it has none.
    std::optional<QColor> shade() const { return m_shade; }
    void setShade(const std::optional<QColor>& v) { m_shade = v; }

    /// The stored form of a shade: "#rrggbb" when opaque, "#aarrggbb" otherwise; NULL for none.
    static kit::SqlValue shadeColumnValue(const std::optional<QColor>& shade);
    /// A shade from its stored form; nothing for NULL or text that is not a colour.
    static std::optional<QColor> shadeFromColumnValue(const kit::SqlValue& value);

    /// Copies every server field of `server`, its column objects included.
    void applyServerChanges(const EssentialsExercise& server);

private:
    QString m_identifier;
    QString m_classIdentifier;
    QString m_routineIdentifier;
    quint64 m_position = 0;
    Columns m_columns;
    bool m_divider = false;
    std::optional<QColor> m_shade;
};
