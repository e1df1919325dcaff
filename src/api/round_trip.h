#pragma once

// An operation's one request and answer, from the client's fields to the
// decoded record.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "api/answer.h"
#include "api/client.h"
#include "api/stream.h"
#include "util/error.h"

namespace api {

/// Builds the operation's request from the client and waits for the whole
/// answer.
[[nodiscard]] util::Result<Answer> RoundTrip(const Client& client, std::string method,
                                             std::string_view path,
                                             std::optional<std::string> body = std::nullopt);

/// Success for a status from 200 to 299; otherwise the refusal
/// "<status>: <body>", the body as it arrived, carrying the status and the
/// request's URL.
[[nodiscard]] util::Status CheckStatus(const Answer& answer);

/// How much of a refused stream's body its refusal shows at most.
inline constexpr std::size_t kStreamRefusalMax = 16384;

/// CheckStatus for a stream: its refusal shows the start of its body (at
/// most kStreamRefusalMax bytes of it, read from `stream`), as the body of
/// a refusal ends rather than streams.
[[nodiscard]] util::Status CheckStatus(Stream& stream);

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
