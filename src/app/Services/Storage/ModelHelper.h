#pragma once

#include "kit/store/Record.h"

/// Judges the record layer's save and delete results.
class ModelHelper {
public:
    /// True when the record was saved (or deleted) or had no changes.
    static bool successForSaveResult(kit::RecordSaveResult result) {
        return result == kit::RecordSaveResult::Succeeded ||
               result == kit::RecordSaveResult::NoChanges;
    }
};
