// Start-up milestones for measuring the path from exec to the first frame.
// With KORVEL_STARTUP_TRACE=1 in the environment each milestone prints one
// line to stderr: its time in milliseconds and its name. Times count from the
// first milestone, or from the launch when the variable holds the launch time
// in epoch milliseconds (KORVEL_STARTUP_TRACE=$(date +%s%3N) ./korvel-workspace).
// Without the variable, marking costs one branch. No GUI header here: application
// logic marks its own steps.
#pragma once

namespace korvel::platform::startup_trace {

bool enabled();

// Records `milestone` as reached now.
void mark(const char* milestone);

// Records `milestone` as reached at `epoch_ms` (milliseconds since the Unix
// epoch, as pages report their own timings).
void mark_at_epoch(const char* milestone, double epoch_ms);

}  // namespace korvel::platform::startup_trace
