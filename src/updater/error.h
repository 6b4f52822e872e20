// Errors of the updater component. Every error knows its failure class, so a
// caller maps it to a user-facing outcome without looking at the text.
#pragma once

#include "result/result.h"

#include <stdexcept>
#include <string>
#include <type_traits>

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

// Thrown by the steps inside the component and caught at its public
// functions, which return a Result: it never leaves the component. what() is
// the exact message text.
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

// The two crossings between the styles, both inside the component. For a
// step that throws: the value of `result`, or its failure thrown as
// UpdaterError.
template <class T>
T value_or_throw(Result<T> result) {
    if (!result) throw UpdaterError(result.failure());
    return std::move(result).value();
}
inline void value_or_throw(const Status& status) {
    if (!status) throw UpdaterError(status.failure());
}

// For a public function: what `operation` returns, or the failure it threw;
// errors from outside the component (a failed allocation, say) are of class
// Other.
template <class Operation>
auto result_of(Operation&& operation) -> Result<decltype(operation())> {
    try {
        if constexpr (std::is_void_v<decltype(operation())>) {
            operation();
            return {};
        } else {
            return operation();
        }
    } catch (const UpdaterError& error) {
        return error.failure();
    } catch (const std::exception& error) {
        return Failure{FailureClass::Other, error.what()};
    }
}

}  // namespace korvel::updater
