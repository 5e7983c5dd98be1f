#pragma once

#include "kit/core/Promise.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class Program;

/// The store of the studio's programs; what it knows is in the database. The composition
/// root holds the one instance.
class ProgramService {
public:
    /// The composition root's service.
    static ProgramService& shared();

    /// Every stored program, by ordinal.
    QList<std::shared_ptr<Program>> programs() const;
    /// The stored program with the lowest ordinal, or null.
    std::shared_ptr<Program> firstProgram() const;
    /// The live program with that identifier: the stored one, or a new unsaved program that
    /// carries only the identifier (nothing is written); with no identifier a new empty one.
    std::shared_ptr<Program> programWithIdentifier(const std::optional<QString>& identifier) const;

    /// Fetches the programs and makes the stored set the reply's, in the reply's order.
    /// Fulfilled with the fetched programs; rejected with nothing, leaving the stored
    /// programs as they were, when the fetch fails.
    kit::Promise<QList<std::shared_ptr<Program>>> syncPrograms();
};
