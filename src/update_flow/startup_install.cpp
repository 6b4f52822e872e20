#include "update_flow/startup_install.h"

#include "update_flow/package_acceptance.h"
#include "update_flow/replace_with_backup.h"
#include "update_flow/staged_payload.h"
#include "update_flow/staging.h"
#include "update_flow/version_key.h"
#include "update_flow/whole_file.h"
#include "updater/error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::update_flow {
namespace {

// "package.bin" whole, when its size is 1..512 MiB.
std::optional<std::vector<std::uint8_t>> read_staged_package(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status{};
    std::optional<std::vector<std::uint8_t>> bytes;
    if (::fstat(fd, &status) == 0 && status.st_size >= 1 &&
        static_cast<std::uint64_t>(status.st_size) <= kMaxStagedPackageBytes) {
        std::vector<std::uint8_t> content(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < content.size()) {
            ssize_t got = ::read(fd, content.data() + done, content.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        if (done > 0) {
            content.resize(done);
            bytes = std::move(content);
        }
    }
    ::close(fd);
    return bytes;
}

StagedOutcome decide(const StagedInstall& input) {
    auto meta_text = read_whole_file(input.staging_directory / kMetaFileName);
    auto meta = meta_text ? parse_meta(*meta_text) : std::nullopt;
    if (!meta || meta->version.empty() || meta->signature.empty()) return StagedOutcome::Refused;

    auto package = read_staged_package(input.staging_directory / kPackageFileName);
    if (!package) return StagedOutcome::Refused;
    if (!package_accepted(*package, meta->signature, input.pubkey, meta->version)) return StagedOutcome::Refused;
    if (!version_newer(meta->version, input.running_version)) return StagedOutcome::NotNewer;

    auto extracted = extract_payload(*package);
    const std::vector<std::uint8_t>& payload = extracted ? *extracted : *package;
    if (!is_installable_payload(payload)) return StagedOutcome::NotInstallable;

    try {
        replace_with_backup(input.target, payload, input.hook);
    } catch (const updater::UpdaterError&) {
        return StagedOutcome::NotInstallable;
    }
    return StagedOutcome::Installed;
}

}  // namespace

StagedOutcome apply_staged_package(const StagedInstall& input) {
    struct stat status{};
    if (::stat(input.staging_directory.c_str(), &status) != 0) return StagedOutcome::NothingStaged;
    StagedOutcome outcome = decide(input);
    remove_staging_directory(input.staging_directory);
    // A replacement killed after its swap but before its clean-up left the
    // staging directory behind, so this is where its leftovers are found.
    remove_replacement_leftovers(input.target);
    return outcome;
}

std::optional<std::filesystem::path> application_file(const std::optional<std::string>& appimage) {
    if (appimage && !appimage->empty()) {
        std::error_code error;
        if (std::filesystem::is_regular_file(*appimage, error)) return std::filesystem::path(*appimage);
    }
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return executable;
}

}  // namespace korvel::update_flow
