/*
 * Reads programs from the record store in ordinal order and brings that store in line with the
 * server's list. A sync fetches first and touches the database only after the fetch has succeeded:
 * it updates the programs it knows, inserts new ones and deletes those the reply no longer names.
 */
#include "Services/Programs/ProgramService.h"

#include "App/AppRoot.h"
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramAPI.h"

#include "kit/store/RecordStore.h"

namespace {

QList<std::shared_ptr<Program>> storedPrograms() {
    return kit::RecordStore::allOrderedBy<Program>("ordinal ASC");
}

} // namespace

ProgramService& ProgramService::shared() {
    return AppRoot::current().service<ProgramService>();
}

QList<std::shared_ptr<Program>> ProgramService::programs() const {
    return storedPrograms();
}

std::shared_ptr<Program> ProgramService::firstProgram() const {
    return kit::RecordStore::firstOrderedBy<Program>("ordinal ASC");
}

std::shared_ptr<Program>
ProgramService::programWithIdentifier(const std::optional<QString>& identifier) const {
    if (!identifier || identifier->isEmpty())
        return std::make_shared<Program>();
    auto program = kit::RecordStore::loadOrCreate<Program>(*identifier);
    // The fallback spares callers a null check: when the store gives no record, they get an empty
    // program.
    return program ? program : std::make_shared<Program>();
}

kit::Promise<QList<std::shared_ptr<Program>>> ProgramService::syncPrograms() {
    using Programs = QList<std::shared_ptr<Program>>;
    kit::Promise<Programs> promise;
    const auto fetch = ProgramAPI().v1_fetchPrograms();
    fetch.whenSettled([fetch, promise] {
        if (!fetch.isFulfilled()) {
            promise.reject();
            return;
        }
        const Programs incoming = fetch.value();
        // Starts as every stored program and loses each one the reply names; what remains is
        // deleted. With A, B and C stored and a reply of B and D, B is merged, D inserted, and A
        // and C go. A valid but empty reply therefore removes them all.
        Programs candidates = storedPrograms();
        for (const auto& program : incoming) {
            if (auto stored = kit::RecordStore::load<Program>(program->identifier())) {
                candidates.removeIf([&](const std::shared_ptr<Program>& candidate) {
                    return candidate->identifier() == program->identifier();
                });
                stored->mergeUpdatesFromServerProgram(*program);
                stored->save();
            } else {
                program->save();
            }
        }
        for (const auto& gone : candidates)
            gone->deleteRecord();
        // Settled after the saves and deletes, so a caller that now asks for programs() reads the
        // store as the sync left it.
        promise.fulfil(incoming);
    });
    return promise;
}
