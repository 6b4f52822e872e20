#include "updater/install/io_error.h"

#include <cstring>

namespace korvel::updater::install {

UpdaterError io_error(int error_number) {
    return UpdaterError(FailureClass::Reachability,
                        std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")");
}

}  // namespace korvel::updater::install
