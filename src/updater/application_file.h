// Which file is the application: the one file that an installation
// replaces, that a restart executes and that a watched restart names. Every
// part of the update road asks here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvel::updater {

// `appimage` (the APPIMAGE variable as the process started with it) when it
// names a regular file, symbolic links followed, made absolute but not
// resolved (the link is what the user starts and what an update replaces);
// otherwise the running executable, as a file that a replacement unlinked
// ("... (deleted)") is named by its path. Nothing when neither is known.
std::optional<std::filesystem::path> application_file(const std::optional<std::string>& appimage);

}  // namespace korvel::updater
