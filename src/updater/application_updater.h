// The updater of the application's update checks, built one way for the
// update service and for `korvel-release check`.
#pragma once

#include "updater/semver.h"
#include "updater/settings.h"
#include "updater/updater.h"

#include <chrono>

namespace korvel::updater {

// Bounds each request of an update check and, carried by the offer, the
// package download, unless the caller gives another bound.
inline constexpr std::chrono::milliseconds kCheckTimeout{8000};

// Updater::build() with the compiled-in settings, the running version and the
// caller's overrides, bounded by kCheckTimeout when they set no timeout.
// Throws what Updater::build() throws.
Updater build_application_updater(const UpdaterSettings& settings, const SemVer& running_version,
                                  UpdaterOverrides overrides);

}  // namespace korvel::updater
