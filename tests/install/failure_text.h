// The message an installation step fails with, for tests that compare texts.
#pragma once

#include "result/result.h"

#include <functional>
#include <string>

namespace korvel::testing {

// The text of the failure that `action` returns, or "no failure".
inline std::string failure_of(const std::function<Status()>& action) {
    const Status done = action();
    return done ? "no failure" : done.failure().text;
}

}  // namespace korvel::testing
