#pragma once

#include "kit/core/Promise.h"

#include <QList>

#include <memory>

class Program;

/// The program call of version 1 of the API.
class ProgramAPI {
public:
    /// GET "/customers/programs". Fulfilled with the unsaved programs of the reply's
    /// "response" "programs", in the server's order, each with its index as `ordinal`.
    /// Rejected with the client's error when the transfer fails, with nothing when the reply
    /// is not valid, and with the mapper's error when "response" or "programs" is missing or
    /// malformed (never an empty list).
    kit::Promise<QList<std::shared_ptr<Program>>> v1_fetchPrograms();
};
