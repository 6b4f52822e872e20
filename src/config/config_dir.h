#pragma once

#include <filesystem>
#include <optional>

namespace korvel::config {

// The per-user configuration directory ($XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config) joined with the application identifier. Nothing when
// neither can be determined.
std::optional<std::filesystem::path> application_config_dir();

}  // namespace korvel::config
