#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mivora {

// One human-readable message, optionally with the error that caused it. Only
// the outermost message is shown to users; the cause is kept for callers
// that want to look further down.
class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, Error cause)
        : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

    const std::string& message() const { return message_; }
    const Error* cause() const { return cause_.get(); }

private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

inline std::unexpected<Error> fail(std::string message, Error cause) {
    return std::unexpected<Error>(Error(std::move(message), std::move(cause)));
}

// Problems that did not stop an operation, one message each, for the caller
// to show (the command line as "mivora: {message}", the module as warnings).
using Warnings = std::vector<std::string>;

// "{description} (os error {code})" for an errno value.
Error os_error(int error_number);

// os_error of the current errno.
Error last_os_error();

}  // namespace mivora
