// The one mapping from an operating-system error number to a Failure: the
// system's text for it ("Permission denied"), in the reachability class.
#pragma once

#include "result/result.h"

#include <string>
#include <system_error>

namespace korvel::files {

Failure io_failure(int error_number);
Failure io_failure(const std::error_code& error);

// An input/output failure that the system did not name ("the file is a
// symbolic link").
Failure io_failure(std::string text);

}  // namespace korvel::files
