/*
 * Picks the file an update replaces: the APPIMAGE path when it names a regular file, made
 * absolute, otherwise the target of /proc/self/exe.
 */
#include "updater/application_file.h"

#include <string_view>
#include <system_error>

namespace korvel::updater {

std::optional<std::filesystem::path> application_file(const std::optional<std::string>& appimage) {
    std::error_code error;
    if (appimage && !appimage->empty() && std::filesystem::is_regular_file(*appimage, error)) {
        auto absolute = std::filesystem::absolute(*appimage, error);
        if (!error) return absolute;
    }
    // Also reached when absolute() fails. The link reads as the executable's path, with "
    // (deleted)" appended once that file was unlinked.
    std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error || executable.empty()) return std::nullopt;
    constexpr std::string_view kDeleted = " (deleted)";
    // The length test keeps a path that consists only of the suffix.
    if (executable.size() > kDeleted.size() && executable.ends_with(kDeleted))
        executable.resize(executable.size() - kDeleted.size());
    return std::filesystem::path(executable);
}

}  // namespace korvel::updater
