// The message an installation step fails with, for tests that compare texts.
#pragma once

#include "updater/error.h"

#include <functional>
#include <string>

namespace korvel::testing {

// The text of the UpdaterError that `action` throws, or "no failure".
inline std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const updater::UpdaterError& error) {
        return error.what();
    }
    return "no failure";
}

}  // namespace korvel::testing
