// The error style at module boundaries: an operation that can fail returns a
// Result, which holds either its value or a Failure with its class and text.
// Failures are values; callers look at the class to choose an outcome and
// pass the text on unchanged.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace korvel {

// Signature: a package signature or public key that could not be decoded,
// parsed or verified. Reachability: input/output and network failures,
// connection failures and timeouts. Other: everything else.
enum class FailureClass { Signature, Reachability, Other };

struct Failure {
    FailureClass failure_class = FailureClass::Other;
    std::string text;

    friend bool operator==(const Failure&, const Failure&) = default;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    explicit operator bool() const { return state_.index() == 0; }
    bool ok() const { return state_.index() == 0; }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Failure& failure() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, Failure> state_;
};

// A Result without a value: success, or a Failure.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}

    explicit operator bool() const { return !failed_; }
    bool ok() const { return !failed_; }
    const Failure& failure() const {
        assert(failed_);
        return failure_;
    }

private:
    Failure failure_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace korvel
