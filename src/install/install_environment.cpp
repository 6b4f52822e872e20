/*
 * Reads the four environment variables an installation uses into an InstallEnvironment and turns
 * them into the ordered list of candidate parents for a scratch directory. Paths are made absolute
 * against the current working directory where possible, and are kept as given when that fails.
 */
#include "install/install_environment.h"

#include <cstdlib>
#include <system_error>

namespace korvel::install {
namespace {

// Returning nullopt keeps an unset variable apart from one set to an empty string.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// When absolute() reports an error, the path is returned unchanged, so no candidate entry is ever
// dropped.
std::filesystem::path absolute_or_same(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

}  // namespace

InstallEnvironment InstallEnvironment::from_process() {
    return {variable("TMPDIR"), variable("XDG_CACHE_HOME"), variable("HOME"), variable("PATH")};
}

std::vector<std::filesystem::path> scratch_parents(const InstallEnvironment& environment,
                                                   const std::filesystem::path& application_file) {
    std::vector<std::filesystem::path> parents;
    // An empty TMPDIR counts as unset, so "/tmp" is used.
    bool tmpdir_set = environment.tmpdir && !environment.tmpdir->empty();
    parents.push_back(absolute_or_same(tmpdir_set ? std::filesystem::path(*environment.tmpdir)
                                                  : std::filesystem::path("/tmp")));

    // A relative XDG_CACHE_HOME, including an empty one, is ignored as if unset and falls through
    // to HOME/.cache; an absolute one is pushed as is.
    if (environment.xdg_cache_home && std::filesystem::path(*environment.xdg_cache_home).is_absolute()) {
        parents.emplace_back(*environment.xdg_cache_home);
    } else if (environment.home && !environment.home->empty()) {
        parents.push_back(absolute_or_same(std::filesystem::path(*environment.home) / ".cache"));
    }

    auto directory = absolute_or_same(application_file).parent_path();
    // When absolute() failed on a bare name such as "app", the parent is empty and "/" is used
    // instead.
    parents.push_back(directory.empty() ? std::filesystem::path("/") : directory);
    return parents;
}

}  // namespace korvel::install
