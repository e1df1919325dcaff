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

}  // namespace util
