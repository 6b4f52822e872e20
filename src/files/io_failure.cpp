/*
 * All three build a Reachability failure, taking the text from strerror, from the error_code's
 * message, or as given.
 */
#include "files/io_failure.h"

#include <cstring>

namespace korvel::files {

Failure io_failure(int error_number) { return {FailureClass::Reachability, std::strerror(error_number)}; }

Failure io_failure(const std::error_code& error) { return {FailureClass::Reachability, error.message()}; }

Failure io_failure(std::string text) { return {FailureClass::Reachability, std::move(text)}; }

}  // namespace korvel::files
