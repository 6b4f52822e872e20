#include "update_flow/startup_install.h"

#include "files/whole_file.h"
#include "install/executable_install.h"
#include "install/replace_with_backup.h"
#include "update_flow/package_acceptance.h"
#include "update_flow/staging.h"
#include "update_flow/version_key.h"

#include <sys/stat.h>

namespace korvel::update_flow {
namespace {

StagedOutcome decide(const StagedInstall& input) {
    auto meta_text = files::read_whole_file(input.staging_directory / kMetaFileName, files::kAnySize);
    auto meta = meta_text ? parse_meta(*meta_text) : std::nullopt;
    if (!meta || meta->version.empty() || meta->signature.empty()) return StagedOutcome::Refused;

    // Hashed while it is read: the file is read once and hashed once.
    updater::Blake2bHasher hasher;
    auto bytes = files::read_whole_file_bytes(input.staging_directory / kPackageFileName, kMaxStagedPackageBytes,
                                              [&](std::span<const std::uint8_t> piece) { hasher.update(piece); });
    if (!bytes || bytes->empty()) return StagedOutcome::Refused;
    const updater::HashedPackage package(std::move(*bytes), hasher.finish());
    if (!package_accepted(package, meta->signature, input.pubkey, meta->version)) return StagedOutcome::Refused;
    if (!version_newer(meta->version, input.running_version)) return StagedOutcome::NotNewer;

    if (!install::install_executable(package.bytes(), input.target, input.hook)) return StagedOutcome::NotInstallable;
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
    install::remove_replacement_leftovers(input.target);
    return outcome;
}

}  // namespace korvel::update_flow
