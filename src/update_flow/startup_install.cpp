#include "update_flow/startup_install.h"

#include "files/durable_file.h"
#include "files/whole_file.h"
#include "install/executable_install.h"
#include "install/replace_with_backup.h"
#include "update_flow/package_acceptance.h"
#include "update_flow/record_size.h"
#include "update_flow/staging.h"
#include "updater/version_rule.h"

#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::update_flow {
namespace {

// The staging directory as the download leaves it: a directory of this user,
// not a link.
bool is_own_directory(const struct stat& status) { return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid(); }

void remove_recorded_leftovers(const StagedInstall& input) {
    auto recorded = files::read_own_file(input.staging_directory / kReplacementRecordName, kMaxRecordBytes);
    if (recorded && *recorded == input.target.string()) install::remove_replacement_leftovers(input.target);
}

StagedOutcome decide(const StagedInstall& input) {
    auto meta_text = files::read_own_file(input.staging_directory / kMetaFileName, kMaxMetaBytes);
    auto meta = meta_text ? parse_meta(*meta_text) : std::nullopt;
    if (!meta || meta->version.empty() || meta->signature.empty()) return StagedOutcome::Refused;

    // Hashed while it is read: the file is read once and hashed once.
    updater::Blake2bHasher hasher;
    auto bytes = files::read_own_file_bytes(input.staging_directory / kPackageFileName, kMaxStagedPackageBytes,
                                            [&](std::span<const std::uint8_t> piece) { hasher.update(piece); });
    if (!bytes || bytes->empty()) return StagedOutcome::Refused;
    const updater::HashedPackage package(std::move(*bytes), hasher.finish());
    if (!package_accepted(package, meta->signature, input.pubkey, meta->version)) return StagedOutcome::Refused;
    if (!input.rule.offers(meta->version, input.running_version)) return StagedOutcome::NotNewer;

    const std::string record = input.target.string();
    if (!files::write_file_synced(input.staging_directory / kReplacementRecordName, files::bytes_of(record))) {
        return StagedOutcome::NotInstallable;
    }
    const auto watch = input.guard ? input.guard->keep(input.target, meta->version) : std::nullopt;
    const bool installed = install::install_executable(package.bytes(), input.target, input.hook);
    if (input.guard) input.guard->settle(watch, installed);
    return installed ? StagedOutcome::Installed : StagedOutcome::NotInstallable;
}

}  // namespace

StagedOutcome apply_staged_package(const StagedInstall& input) {
    remove_interrupted_removal(input.staging_directory);
    struct stat status{};
    if (::lstat(input.staging_directory.c_str(), &status) != 0) return StagedOutcome::NothingStaged;

    // Whatever the staging directory holds, the application starts: anything
    // unexpected is a refused package.
    StagedOutcome outcome = StagedOutcome::Refused;
    if (is_own_directory(status)) {
        try {
            remove_recorded_leftovers(input);
            outcome = decide(input);
        } catch (const std::exception&) {
            outcome = StagedOutcome::Refused;
        }
    }
    remove_staging_directory(input.staging_directory);
    return outcome;
}

}  // namespace korvel::update_flow
