/*
 * Creates a uniquely named private directory by retrying random names until mkdir succeeds. When
 * the owning object is destroyed, the directory is removed with everything inside, unless the
 * object was moved from or keep() cleared the path.
 */
#include "install/scratch_directory.h"

#include <cerrno>
#include <random>
#include <string>
#include <sys/stat.h>

namespace korvel::install {
namespace {

constexpr int kNameAttempts = 65536;

std::string random_suffix(std::mt19937_64& random) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix.push_back(kAlphabet[pick(random)]);
    return suffix;
}

}  // namespace

std::optional<ScratchDirectory> ScratchDirectory::create(const std::filesystem::path& parent,
                                                         std::string_view prefix) {
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto candidate = parent / (std::string(prefix) + random_suffix(random));
        if (::mkdir(candidate.c_str(), 0700) == 0) return ScratchDirectory(candidate);
        // Any failure other than an existing name, such as a missing parent or no permission, ends
        // the search at once instead of retrying.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

ScratchDirectory::ScratchDirectory(ScratchDirectory&& other) noexcept : path_(std::move(other.path_)) {
    // Clearing the source's path turns its destructor into a no-op, so the directory is removed
    // only once.
    other.path_.clear();
}

ScratchDirectory::~ScratchDirectory() { remove(); }

void ScratchDirectory::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Errors are ignored and the path is cleared either way, so the destructor does not retry a
    // failed removal.
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace korvel::install
