// The benchmarks' reporter: prints the runs as usual and keeps each benchmark's time per
// iteration and its counters, for the goal lines a benchmark prints at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters)
                m_counters[run.benchmark_name() + "/" + name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    /// The time per iteration of the benchmark whose name starts with `prefix`; 0 when none ran.
    double time(const std::string& prefix) const {
        for (const auto& [name, t] : m_times)
            if (name.rfind(prefix, 0) == 0)
                return t;
        return 0;
    }

    /// The counter `name` of the benchmark whose name starts with `prefix`; 0 when none.
    double counter(const std::string& prefix, const std::string& name) const {
        for (const auto& [key, value] : m_counters)
            if (key.rfind(prefix, 0) == 0 && key.size() > name.size() &&
                key.compare(key.size() - name.size(), name.size(), name) == 0)
                return value;
        return 0;
    }

    /// Prints "<what> = <ratio> (goal: at most <goal>)": the time of `measured` against that
    /// of `floor`, when both ran.
    void printRatio(const std::string& what, const char* measured, const char* floor,
                    double goal) const {
        const double m = time(measured);
        const double f = time(floor);
        if (m > 0 && f > 0)
            std::printf("%s = %.2f (goal: at most %g)\n", what.c_str(), m / f, goal);
    }

private:
    std::map<std::string, double> m_times;
    std::map<std::string, double> m_counters;
};
