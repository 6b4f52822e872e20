// Operating-system failures during an installation, as errors of the updater
// component (input/output errors are in the reachability class).
#pragma once

#include "updater/error.h"

#include <string>

namespace korvel::updater::install {

// The system's text for the error number ("Permission denied").
UpdaterError io_error(int error_number);

}  // namespace korvel::updater::install
