// Where an installation may put its scratch files, and where it finds the
// system's package tools. Taken from the process environment in the
// application; tests give their own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel::install {

struct InstallEnvironment {
    std::optional<std::string> tmpdir;          // TMPDIR
    std::optional<std::string> xdg_cache_home;  // XDG_CACHE_HOME
    std::optional<std::string> home;            // HOME
    std::optional<std::string> path;            // PATH, searched for pkexec, zenity, kdialog and sudo

    static InstallEnvironment from_process();
};

// The directories tried, in order, for the scratch directory of an
// installation: the system temporary directory (TMPDIR, else "/tmp"), the
// user's cache directory (XDG_CACHE_HOME when absolute, else ~/.cache; skipped
// when neither is known) and the directory holding the application file.
// Relative entries are made absolute against the current working directory.
std::vector<std::filesystem::path> scratch_parents(const InstallEnvironment& environment,
                                                   const std::filesystem::path& application_file);

}  // namespace korvel::install
