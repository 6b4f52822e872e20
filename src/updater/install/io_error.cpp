/*
 * Wraps an errno value as a reachability-class UpdaterError carrying strerror's text.
 */
#include "updater/install/io_error.h"

#include <cstring>

namespace korvel::updater::install {

UpdaterError io_error(int error_number) {
    return UpdaterError(FailureClass::Reachability, std::strerror(error_number));
}

}  // namespace korvel::updater::install
