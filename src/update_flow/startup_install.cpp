/*
 * Runs the start-up installation. apply_staged_package reads the staging folder once and clears
 * leftovers of an interrupted replacement it recorded for this target. It then hands a usable
 * package to install, which checks the signature, then the version rule, writes the replacement
 * record, arms the watch and replaces the file. Afterwards the staging directory is removed, and
 * an exception ends as Refused.
 */
#include "update_flow/startup_install.h"

#include "install/executable_install.h"
#include "update_flow/staging.h"
#include "updater/acceptance.h"

#include <exception>

namespace korvel::update_flow {
namespace {

// A usable staged package that is judged and, when it passes, installed.
StagedResult install(const StagedInstall& input, const StagedFolder& folder) {
    // Called only when folder.meta is set.
    const Meta& meta = *folder.meta;
    if (!updater::package_accepted(folder.package, meta.signature, input.pubkey, meta.version)) {
        return {StagedOutcome::Refused};
    }
    if (!input.rule.offers(meta.version, input.running_version)) return {StagedOutcome::NotNewer};

    // The record is written before the file is touched, so an interruption from here on is
    // recognised at the next start; if it cannot be written, nothing is installed.
    if (!record_replacement(input.staging_directory, input.target)) return {StagedOutcome::NotInstallable};
    const auto watch = input.watch ? keep_and_arm(input.watch->config_dir, input.target, meta.version,
                                                  input.running_version, input.watch->environment)
                                   : std::nullopt;
    if (!install::install_executable(folder.package, input.target, input.hook)) {
        // A failed replacement disarms the watch that was just armed.
        if (watch) disarm(input.watch->config_dir, *watch);
        return {StagedOutcome::NotInstallable};
    }
    return {StagedOutcome::Installed, watch};
}

}  // namespace

StagedResult apply_staged_package(const StagedInstall& input) {
    const StagedFolder folder = read_staged_folder(input.staging_directory);
    if (!folder.present) return {StagedOutcome::NothingStaged};

    // Whatever the staging directory holds, the application starts: anything
    // unexpected is a refused package.
    StagedResult result{StagedOutcome::Refused};
    try {
        // Leftovers are removed only when the record names this very target; a record for another
        // path is ignored.
        if (folder.replacing == input.target.string()) install::remove_replacement_leftovers(input.target);
        if (folder.meta) result = install(input, folder);
    } catch (const std::exception&) {
        result = {StagedOutcome::Refused};
    }
    // Runs for every outcome once the folder is present, Installed and Refused alike.
    remove_staging_directory(input.staging_directory);
    return result;
}

}  // namespace korvel::update_flow
