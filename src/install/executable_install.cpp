/*
 * Places a staged package's executable at start-up and clears what an interrupted replacement left
 * behind. install_executable picks the payload and hands it to replace_with_backup, while
 * remove_replacement_leftovers unlinks the backup and incoming names derived from the target.
 */
#include "install/executable_install.h"

#include "install/package_format.h"
#include "install/payload.h"
#include "install/replace_with_backup.h"

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvel::install {

bool install_executable(std::span<const std::uint8_t> package, const std::filesystem::path& target,
                        const StepHook& hook) {
    const auto extracted = extract_payload(package);
    // A package with no extractable payload is taken as the payload itself, so a bare executable
    // is accepted.
    const std::span<const std::uint8_t> payload = extracted ? std::span<const std::uint8_t>(*extracted) : package;
    if (!is_installable_payload(payload)) return false;
    return replace_with_backup(target, payload, hook).ok();
}

void remove_replacement_leftovers(const std::filesystem::path& target) {
    struct stat status{};
    // A missing or non-regular target leaves the leftovers alone, since the backup may then hold
    // the only copy.
    if (::stat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    ::unlink(backup_path_of(target).c_str());
    ::unlink(incoming_path_of(target).c_str());
}

}  // namespace korvel::install
