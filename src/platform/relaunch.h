#pragma once

#include <string>
#include <vector>

namespace korvel::platform {

// Executes the application file again with `arguments` (argv, the program name
// first), replacing this process. The application file is the one named by
// APPIMAGE when that is a regular file, else the running executable. Returns
// only if that fails.
void relaunch(const std::vector<std::string>& arguments);

}  // namespace korvel::platform
