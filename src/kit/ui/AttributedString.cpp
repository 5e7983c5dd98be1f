/*
 * Keeps text attributes as a list of runs, cutting existing runs around a newly set range so that
 * it replaces what was there; links and attachments are left alone.
 */
#include "kit/ui/AttributedString.h"

namespace kit {

AttributedString::AttributedString(QString text, TextAttributes attributes)
    : string(std::move(text)) {
    if (!attributes.isEmpty() && !string.isEmpty())
        runs.append({0, int(string.size()), std::move(attributes)});
}

void AttributedString::setAttributes(const TextAttributes& attributes, int start, int length) {
    // Input is cut to the text: in a string of 10, start 8 with length 5 covers 8 to 10, and a
    // negative length covers nothing.
    start = std::clamp(start, 0, int(string.size()));
    const int end = std::clamp(start + length, start, int(string.size()));
    QList<Run> kept;
    for (const auto& run : std::as_const(runs)) {
        const int runEnd = run.start + run.length;
        if (runEnd <= start || run.start >= end) {
            kept.append(run);
            continue;
        }
        // A run over 0 to 10 with a new range 3 to 7 leaves the pieces 0 to 3 and 7 to 10.
        if (run.start < start)
            kept.append({run.start, start - run.start, run.attributes});
        if (runEnd > end)
            kept.append({end, runEnd - end, run.attributes});
    }
    if (end > start && !attributes.isEmpty())
        kept.append({start, end - start, attributes});
    std::sort(kept.begin(), kept.end(),
              [](const Run& a, const Run& b) { return a.start < b.start; });
    runs = kept;
}

TextAttributes AttributedString::attributesAt(int index) const {
    for (const auto& run : runs)
        if (index >= run.start && index < run.start + run.length)
            return run.attributes;
    return {};
}

} // namespace kit
