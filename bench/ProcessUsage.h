// What a running process costs: its CPU time (every thread, also those that ended) from
// /proc/<pid>/stat and its main thread's wake-ups (voluntary and involuntary context switches)
// from /proc/<pid>/task/<pid>/status. Take a sample before and after a stretch of time; the
// difference is that stretch's cost. Works for this process (getpid()) and for a child.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace bench {

struct ProcessUsage {
    /// User and system CPU seconds of the whole process.
    double cpuSeconds = 0;
    /// Context switches of the main thread: each is a wake-up (or a preemption) of it.
    long long mainThreadSwitches = 0;

    ProcessUsage operator-(const ProcessUsage& earlier) const {
        return {cpuSeconds - earlier.cpuSeconds, mainThreadSwitches - earlier.mainThreadSwitches};
    }
};

namespace detail {

inline std::string readFile(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

/// The number after `key` in a /proc status text; -1 when it has none.
inline long long statusField(const std::string& status, const char* key) {
    const auto at = status.find(key);
    return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + std::strlen(key));
}

} // namespace detail

/// The process's usage now; nothing once it has ended.
inline std::optional<ProcessUsage> sampleUsage(pid_t pid) {
    const std::string stat = detail::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces and parentheses: fields are counted after the last ")".
    const auto end = stat.rfind(')');
    if (end == std::string::npos)
        return std::nullopt;
    unsigned long long utime = 0, stime = 0;
    // After ")": state (3), then fields 4..13, utime (14), stime (15).
    if (std::sscanf(stat.c_str() + end + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return std::nullopt;
    const std::string status = detail::readFile("/proc/" + std::to_string(pid) + "/task/" +
                                                std::to_string(pid) + "/status");
    const long long voluntary = detail::statusField(status, "\nvoluntary_ctxt_switches:");
    const long long involuntary = detail::statusField(status, "\nnonvoluntary_ctxt_switches:");
    if (voluntary < 0 || involuntary < 0)
        return std::nullopt;
    const double tick = double(sysconf(_SC_CLK_TCK));
    return ProcessUsage{double(utime + stime) / tick, voluntary + involuntary};
}

} // namespace bench
