#pragma once

#include <expected>
#include <string>
#include <utility>

namespace util {

/// A failure, carrying the message text that eventually reaches the user.
/// Errors travel up unchanged: nobody wraps or rewrites the message.
struct Error {
  std::string message;
  /// The HTTP status of an answer refused for its status, beside the
  /// message that already shows it; 0 for every other failure.
  int status = 0;
};

template <class T>
using Result = std::expected<T, Error>;

/// The result of an operation that yields nothing but may fail.
using Status = std::expected<void, Error>;

[[nodiscard]] inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

namespace detail {

// For any expected-value, so that a program's own error type works too.
template <class T, class E>
T TakeValue(std::expected<T, E>&& result) {
  return std::move(*result);
}

template <class E>
void TakeValue(std::expected<void, E>&&) {}

}  // namespace detail

}  // namespace util

/// Evaluates a `util::Result` or `util::Status`. On failure the enclosing
/// function returns its error unchanged; otherwise the expression yields the
/// value (nothing for a `Status`):
///
///     std::string body = TRY(ReadBody(file));
///     TRY(file.Close());
#define TRY(expr_)                                                          \
  ({                                                                        \
    auto&& try_result_ = (expr_);                                           \
    if (!try_result_) return std::unexpected(std::move(try_result_.error())); \
    ::util::detail::TakeValue(std::move(try_result_));                      \
  })

namespace util {

}  // namespace util
