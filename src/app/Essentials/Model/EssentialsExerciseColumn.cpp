/*
 * Declares the stored fields of one exercise cell and derives its key from two of them, so the key
 * has no member of its own.
 */
#include "Essentials/Model/EssentialsExerciseColumn.h"

#include "Essentials/Model/EssentialsKeys.h"

using kit::field;

const kit::RecordClass& EssentialsExerciseColumn::staticRecordClass() {
    using C = EssentialsExerciseColumn;
    // The key is written from the computed getter, and its setter drops whatever is loaded.
    static const kit::RecordClass cls = kit::RecordClass::make<C>(
        QStringLiteral("EssentialsExerciseColumn"), QStringLiteral("identifier"),
        {kit::column<C>(
             QStringLiteral("identifier"), [](const C& c) { return c.identifier(); },
             [](C&, const QString&) {}),
         field(QStringLiteral("exerciseIdentifier"), &C::exerciseIdentifier,
               &C::setExerciseIdentifier),
         field(QStringLiteral("position"), &C::position, &C::setPosition),
         field(QStringLiteral("value"), &C::value, &C::setValue), createdAtColumn(),
         updatedAtColumn()});
    return cls;
}

QString EssentialsExerciseColumn::identifier() const {
    // Row "42" at position 3 gives "42_3"; changing either field changes the key.
    return EssentialsKeys::exerciseColumnKey(m_exerciseIdentifier, m_position);
}

// The key needs no copy, as it follows from the first two fields.
void EssentialsExerciseColumn::applyServerChanges(const EssentialsExerciseColumn& server) {
    m_exerciseIdentifier = server.m_exerciseIdentifier;
    m_position = server.m_position;
    m_value = server.m_value;
}
