// Errors of the updater component. Every error knows its failure class, so a
// caller maps it to a user-facing outcome without looking at the text.
#pragma once

#include "result/result.h"

#include <stdexcept>
#include <string>

namespace korvel::updater {

// Signature: the package signature or public key could not be decoded, parsed
// or verified (base64, UTF-8, minisign errors).
// Reachability: input/output errors, network errors reported as text (this
// includes a package request answered outside 200-299), connection failures
// and timeouts of the HTTP client.
// Other: everything else (manifest and URL errors, signed-version problems,
// installation errors, HTTP-client errors that are neither connection
// failures nor timeouts).
using korvel::FailureClass;

// Thrown by the operations of the component that block on the network or
// the disk. what() is the exact message text.
class UpdaterError : public std::runtime_error {
public:
    UpdaterError(FailureClass failure_class, const std::string& message)
        : std::runtime_error(message), failure_class_(failure_class) {}
    explicit UpdaterError(const Failure& failure) : UpdaterError(failure.failure_class, failure.text) {}

    FailureClass failure_class() const noexcept { return failure_class_; }
    Failure failure() const { return {failure_class_, what()}; }

private:
    FailureClass failure_class_;
};

}  // namespace korvel::updater
