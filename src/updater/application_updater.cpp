/*
 * Builds the update-check updater, filling in kCheckTimeout only when the caller's overrides leave
 * the timeout unset.
 */
#include "updater/application_updater.h"

namespace korvel::updater {

Updater build_application_updater(const UpdaterSettings& settings, const SemVer& running_version,
                                  UpdaterOverrides overrides) {
    if (!overrides.timeout) overrides.timeout = kCheckTimeout;
    return Updater::build(settings, running_version, std::move(overrides));
}

}  // namespace korvel::updater
