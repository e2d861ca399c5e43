// The simulator's one error form: a value or the text of what went wrong.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace Tessary::Host {

// Why something failed, in words a user reads: "exec: cannot read FILE".
struct Error {
    std::string message;
};

// Makes an error from its text; an empty text still reads as a failure.
inline Error fail(std::string message) {
    if (message.empty()) {
        message = "failed for an unknown reason";
    }
    return Error{std::move(message)};
}

// A value of type T, or an error.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The error text; empty when there is a value.
    const std::string& error() const noexcept {
        static const std::string none;
        return ok() ? none : std::get<1>(state_).message;
    }

private:
    std::variant<T, Error> state_;
};

// Success with nothing to return, or an error.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.message)) {}

    bool ok() const noexcept { return error_.empty(); }
    explicit operator bool() const noexcept { return ok(); }
    // The error text; empty on success.
    const std::string& error() const noexcept { return error_; }

private:
    std::string error_;
};

using Status = Result<void>;

// Drops a failure on purpose; `why` says why nothing is lost by it. A status
// is used or visibly dropped, never cast to void.
template <typename T> void ignoreFailure(Result<T>&& result, const char* why) noexcept {
    static_cast<void>(result);
    static_cast<void>(why);
}

// Inside a `catch`: what the exception being handled says, its `what()` for
// a std::exception.
std::string describeCurrentException();

} // namespace Tessary::Host
