// Failures of an installation, as errors of the updater component
// (input/output errors are in the reachability class).
#pragma once

#include "updater/error.h"

#include <filesystem>
#include <string>

namespace korvel::install {

using updater::UpdaterError;

// The system's text for the error number ("Permission denied").
UpdaterError io_error(int error_number);

// A replacement failed and the previous application file could not be put
// back at its path: it is left at `backup`.
UpdaterError target_lost_error(const std::filesystem::path& backup);

}  // namespace korvel::install
