#pragma once

#include "Launch/Launch.h"

#include "kit/core/Promise.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class Program;

/// Decides what the app needs before it can show content. Keeps no state: make one per
/// decision. Main thread.
class LaunchDirector {
public:
    /// Starts a program sync and answers, already fulfilled, with the decision for the data
    /// stored now; never rejects.
    kit::Promise<Launch> launch();
    /// The storyboard of the first program's template; nothing for no program or a template
    /// that maps to none.
    std::optional<QString>
    determineStoryboardNameForPrograms(const QList<std::shared_ptr<Program>>& programs) const;
};
