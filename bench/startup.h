// Start-up of a desktop program under a private X server: the time from
// starting it until its largest window first shows more than one colour
// below the height of a menu bar (where the web content is), and the peak of the summed
// resident memory of the program and its child processes until a few seconds
// after that.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace korvel::bench {

struct StartupSample {
    double first_paint_seconds = 0;
    double peak_memory_mib = 0;
};

// An X display number that no server listens on, abstract socket or file:
// another program's server on a display that only looks free (its socket file
// is in another /tmp) would otherwise take this one's clients. For
// `Xvfb :N -displayfd 1 -noreset` (without -noreset the server starts afresh
// whenever its last client has gone, and a measurement that connects just then
// is refused).
std::string unused_display_number();

// The environment of a cold start from the empty folder `home`: its own
// configuration, cache and data folders, the X11 backend, the engine's
// rendering as the real-engine tests have it, and no network but loopback.
std::map<std::string, std::string> cold_start_environment(const std::string& home);

// `display` is an X display such as ":99"; `env` is added to the program's
// environment. Throws when the program shows nothing within a minute.
StartupSample measure_startup(const std::vector<std::string>& argv, const std::string& display,
                              const std::map<std::string, std::string>& env, double settle_seconds);

}  // namespace korvel::bench
