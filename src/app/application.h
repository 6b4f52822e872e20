#pragma once

namespace korvel::app {

// Assembles the application from its compiled-in configuration, runs it until
// it ends and returns the exit code. A restart re-executes the application and
// does not return.
int run_application(int argc, char** argv);

}  // namespace korvel::app
