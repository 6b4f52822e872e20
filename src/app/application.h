#pragma once

namespace korvel::app {

// Assembles the application from its compiled-in configuration and runs it.
// The process ends (or starts again, on a restart) as soon as the event loop
// has ended; this returns only when the start failed, with the exit code.
int run_application(int argc, char** argv);

}  // namespace korvel::app
