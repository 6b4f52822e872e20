// Status lines of HTTP responses as the updater reports them.
#pragma once

#include <string>

namespace korvel::updater {

// "404 Not Found": the code and its standard reason phrase (the code alone
// for a code without one).
std::string status_text(long status);

}  // namespace korvel::updater
