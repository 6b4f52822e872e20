/*
 * Builds updater errors for a failed file operation (reachability class, with the system's text
 * for errno) and for a replacement that left the previous application only at its backup path
 * (other class).
 */
#include "install/io_error.h"

#include <cstring>

namespace korvel::install {

UpdaterError io_error(int error_number) {
    return UpdaterError(FailureClass::Reachability, std::strerror(error_number));
}

UpdaterError target_lost_error(const std::filesystem::path& backup) {
    return UpdaterError(FailureClass::Other,
                        "failed to install the update and to restore the previous app, which was left at " +
                            backup.string());
}

}  // namespace korvel::install
