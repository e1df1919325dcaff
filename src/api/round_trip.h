#pragma once

// An operation's one request and answer, from the client's fields to the
// decoded record.

#include <optional>
#include <string>
#include <string_view>

#include "api/answer.h"
#include "api/client.h"
#include "util/error.h"

namespace api {

/// Builds the operation's request from the client and waits for the whole
/// answer.
[[nodiscard]] util::Result<Answer> RoundTrip(const Client& client, std::string method,
                                             std::string_view path,
                                             std::optional<std::string> body = std::nullopt);

/// Success for a status from 200 to 299; otherwise the failure
/// "<status>: <body>", the body as it arrived, carrying the status.
[[nodiscard]] util::Status CheckStatus(const Answer& answer);

/// The answer's body decoded by `decode` (which reads its first JSON
/// value). When the body broke off and does not decode, the break is the
/// failure.
template <class T>
[[nodiscard]] util::Result<T> DecodeBody(const Answer& answer,
                                         util::Result<T> (*decode)(std::string_view)) {
  util::Result<T> record = decode(answer.Body.View());
  if (!record && answer.BodyError) return std::unexpected(*answer.BodyError);
  return record;
}

}  // namespace api
