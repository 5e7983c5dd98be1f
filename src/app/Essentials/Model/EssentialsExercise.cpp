/*
 * Binds an exercise row to its stored columns, converts its shade to and from text, and merges a
 * fetched row into an existing one. The cells in m_columns have no stored column here and are
 * carried only in memory.
 */
#include "Essentials/Model/EssentialsExercise.h"

#include "Essentials/Model/EssentialsExerciseColumn.h"

#include "kit/core/CssColor.h"

using kit::field;

const kit::RecordClass& EssentialsExercise::staticRecordClass() {
    using E = EssentialsExercise;
    static const kit::RecordClass cls = kit::RecordClass::make<E>(
        QStringLiteral("EssentialsExercise"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &E::identifier, &E::setIdentifier),
         field(QStringLiteral("classIdentifier"), &E::classIdentifier, &E::setClassIdentifier),
         field(QStringLiteral("routineIdentifier"), &E::routineIdentifier,
               &E::setRoutineIdentifier),
         field(QStringLiteral("position"), &E::position, &E::setPosition),
         kit::column<E>(
             QStringLiteral("shade"), [](const E& e) { return shadeColumnValue(e.shade()); },
             [](E& e, const kit::SqlValue& v) { e.setShade(shadeFromColumnValue(v)); }),
         field(QStringLiteral("divider"), &E::divider, &E::setDivider), createdAtColumn(),
         updatedAtColumn()});
    return cls;
}

// An invalid colour is stored as NULL, just like no colour, so it reads back as nothing. Opaque
// red becomes "#ff0000"; with alpha 128 it becomes "#80ff0000", alpha first.
kit::SqlValue EssentialsExercise::shadeColumnValue(const std::optional<QColor>& shade) {
    if (!shade || !shade->isValid())
        return kit::SqlValue();
    return kit::CssColor::write(*shade);
}

std::optional<QColor> EssentialsExercise::shadeFromColumnValue(const kit::SqlValue& value) {
    // NULL is settled before toText(), so that "no shade" never depends on how the colour parser
    // treats text made from NULL.
    if (value.isNull())
        return std::nullopt;
    return kit::CssColor::read(value.toText());
}

void EssentialsExercise::applyServerChanges(const EssentialsExercise& server) {
    m_identifier = server.m_identifier;
    m_classIdentifier = server.m_classIdentifier;
    m_routineIdentifier = server.m_routineIdentifier;
    m_position = server.m_position;
    // The cell objects become shared with `server`, not cloned.
    m_columns = server.m_columns;
    m_divider = server.m_divider;
    m_shade = server.m_shade;
}
