#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvel::platform {

// Executes `file` (the application file) with `arguments` (argv, the program
// name first), replacing this process. Returns only if that fails.
void relaunch(const std::filesystem::path& file, const std::vector<std::string>& arguments);

}  // namespace korvel::platform
