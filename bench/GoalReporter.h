// The benchmarks' reporter: prints the runs as usual and keeps each benchmark's time per
// iteration and its counters, for the goal lines a benchmark prints at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "median")
                    continue;
                m_medians[name] = run.GetAdjustedRealTime();
            } else {
                m_times[name].push_back(run.GetAdjustedRealTime());
            }
            for (const auto& [counterName, counter] : run.counters)
                m_counters[name + "/" + counterName] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    /// The time per iteration of the benchmark whose name starts with `prefix`: the median of
    /// its repetitions when it was repeated; 0 when none ran.
    double time(const std::string& prefix) const {
        for (const auto& [name, t] : m_medians)
            if (name.rfind(prefix, 0) == 0)
                return t;
        for (const auto& [name, times] : m_times)
            if (name.rfind(prefix, 0) == 0 && !times.empty()) {
                std::vector<double> sorted = times;
                std::sort(sorted.begin(), sorted.end());
                return sorted[sorted.size() / 2];
            }
        return 0;
    }

    /// The counter `name` of the benchmark whose name starts with `prefix` (the median of its
    /// repetitions, else its last run); 0 when none.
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
    std::map<std::string, std::vector<double>> m_times;
    std::map<std::string, double> m_medians;
    std::map<std::string, double> m_counters;
};
