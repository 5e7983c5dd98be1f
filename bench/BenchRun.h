// How a benchmark program runs. In full (the default) it measures and prints its goal lines.
// As a smoke test (VL_BENCH_SMOKE set to 1, as CTest runs every bench/bench_*.cpp) it does one
// short round of each measurement, so that a benchmark that no longer runs fails the suite;
// it still prints its goal lines, but they measure nothing then. Neither mode asserts a goal.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

/// The environment variable that asks for the smoke run.
inline constexpr const char* SmokeVariable = "VL_BENCH_SMOKE";

/// Whether this is the smoke run.
inline bool smoke() {
    const char* value = std::getenv(SmokeVariable);
    return value && std::strcmp(value, "1") == 0;
}

/// `full` in a full run, 1 in the smoke run: iterations, rounds, repetitions.
inline int rounds(int full) {
    return smoke() ? 1 : full;
}

/// Prints the line that tells a reader of the output that the numbers below measure nothing.
inline void announceSmoke(const char* program) {
    if (smoke())
        std::printf("%s: smoke run (%s=1): one short round; the goal lines measure nothing\n",
                    program, SmokeVariable);
}

/// benchmark::Initialize for a Google Benchmark program. A full run repeats every benchmark
/// `repetitions` times in a random order of all their repetitions, so that a change in the
/// machine's load falls on a measurement and its floor alike (GoalReporter takes the median);
/// the smoke run does each once, in as little time as it will take. Arguments on the command
/// line come after these defaults and win.
inline void initialize(int* argc, char** argv, int repetitions = 1) {
    static std::vector<std::string> defaults;
    if (smoke()) {
        defaults = {"--benchmark_repetitions=1", "--benchmark_min_time=0.001"};
    } else if (repetitions > 1) {
        defaults = {"--benchmark_repetitions=" + std::to_string(repetitions),
                    "--benchmark_enable_random_interleaving=true",
                    "--benchmark_report_aggregates_only=true"};
    }
    static std::vector<char*> arguments;
    arguments.assign(argv, argv + *argc);
    for (auto& flag : defaults)
        arguments.insert(arguments.begin() + 1, flag.data());
    arguments.push_back(nullptr);
    int count = int(arguments.size()) - 1;
    benchmark::Initialize(&count, arguments.data());
    announceSmoke(argv[0]);
}

} // namespace bench
