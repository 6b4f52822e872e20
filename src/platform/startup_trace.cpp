#include "platform/startup_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace korvel::platform::startup_trace {
namespace {

double epoch_now_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times count from the launch when the variable holds its time in epoch
// milliseconds (`KORVEL_STARTUP_TRACE=$(date +%s%3N)`), else from the first
// milestone.
struct Trace {
    bool on = false;
    double origin_ms = 0;
};

constexpr double kEarliestLaunchMs = 1e12;  // 2001: anything smaller is a switch, not a time

const Trace& trace() {
    static const Trace t = [] {
        const char* value = std::getenv("KORVEL_STARTUP_TRACE");
        Trace made;
        made.on = value != nullptr && *value != '\0' && *value != '0';
        if (!made.on) return made;
        const double launch = std::strtod(value, nullptr);
        made.origin_ms = launch >= kEarliestLaunchMs ? launch : epoch_now_ms();
        return made;
    }();
    return t;
}

}  // namespace

bool enabled() { return trace().on; }

void mark(const char* milestone) {
    if (enabled()) mark_at_epoch(milestone, epoch_now_ms());
}

void mark_at_epoch(const char* milestone, double epoch_ms) {
    if (enabled()) std::fprintf(stderr, "startup-trace %8.1f ms  %s\n", epoch_ms - trace().origin_ms, milestone);
}

}  // namespace korvel::platform::startup_trace
