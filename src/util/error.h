#pragma once

#include <expected>
#include <string>
#include <utility>

namespace util {

/// What went wrong, set where the failure is made, so that whoever decides
/// on it (an exit status, a cancellation that ends quietly) never reads
/// the message.
enum class ErrorKind {
  Other,        // none of the kinds below
  NoAnswer,     // a request that got no answer
  Refused,      // an answer with a status outside 200-299
  BrokeOff,     // an answer whose body broke off after its headers
  Canceled,     // a request whose context was cancelled
  NotFound,     // a stored record that is not there
  Undecodable,  // a text that does not decode
};

/// A failure, carrying the message text that eventually reaches the user.
/// Errors travel up unchanged: nobody wraps or rewrites the message.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
  /// A refusal's HTTP status and its request's URL as failure texts show
  /// it, beside the message that shows the status; 0 and empty for every
  /// other failure.
  int status = 0;
  std::string url = {};
};

template <class T>
using Result = std::expected<T, Error>;

/// The result of an operation that yields nothing but may fail.
using Status = std::expected<void, Error>;

[[nodiscard]] inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

[[nodiscard]] inline std::unexpected<Error> Fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error{std::move(message), kind});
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
