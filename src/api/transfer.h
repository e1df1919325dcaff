#pragma once

// One transfer's wiring into curl: its options, the header and body
// callbacks, and the hand-over of its outcome as an Answer or a stream's end.

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/answer.h"
#include "api/context.h"
#include "api/curl_owner.h"
#include "api/handshake_watch.h"
#include "api/request.h"
#include "util/error.h"

namespace api {

// A stream's transfer pauses while this much is waiting for its reader.
inline constexpr std::size_t kStreamBufferBytes = 256 * 1024;

/// What a stream's reader and the loop share.
struct StreamShared {
  std::mutex mu;
  std::condition_variable changed;
  bool open = false;      // the final answer's headers have arrived
  long status = 0;        // the final answer's, once open
  bool ended = false;     // the transfer is over; see failure
  bool canceled = false;  // the context was cancelled
  std::optional<util::Error> failure;
  std::string data;  // received, not yet read from `head` on
  std::size_t head = 0;
  bool paused = false;       // the transfer waits for the reader
  bool resume_asked = false;  // the reader has asked the loop to go on
  Context ctx;  // the request's, read by the reader without the loop's help
};

/// One request in the care of the loop.
struct Transfer {
  std::uint64_t id = 0;
  Request request;
  HeaderList headers;
  EasyHandle easy;  // made when the transfer is admitted
  char error[CURL_ERROR_SIZE] = {};
  std::uint64_t ticket = 0;
  bool admitted = false;      // in the multi handle, holding its slots
  bool location = false;      // the current answer carries Location
  bool headers_done = false;  // the final answer's headers have arrived
  bool too_large = false;     // the body was refused: larger than kAnswerMax
  Opening opening;                 // the current request's connection
  HandshakeWatch* watch = nullptr;  // the loop's, once admitted
  long status = 0;
  std::string body;                       // whole answers
  AnswerHandler done;                     // whole answers
  std::shared_ptr<StreamShared> stream;   // streams

  /// Why curl ended the transfer with `code`, in words for the user.
  [[nodiscard]] std::string Cause(CURLcode code) const;

  /// Whether curl ended the transfer with `code` because the request's
  /// MaxTime ran out.
  [[nodiscard]] bool OutOfTime(CURLcode code) const;
};

/// The cause of a transfer whose answer had a header line longer than
/// curl holds.
inline constexpr std::string_view kHeaderTooLargeCause = "the answer's header is larger than 100 KiB";

/// The cause of a transfer whose answer had not arrived whole within
/// `limit`: "no whole answer within 60 s".
[[nodiscard]] std::string OutOfTimeCause(std::chrono::milliseconds limit);

/// The cause of a transfer whose body was refused for its size.
[[nodiscard]] std::string TooLargeCause();

/// The product token sent as User-Agent.
[[nodiscard]] std::string UserAgent();

/// Sets the transfer's curl options and callbacks; false when curl could
/// not take them (out of memory).
[[nodiscard]] bool Configure(Transfer& t, const std::string& user_agent);

/// Ends a transfer that got no answer: `failure` goes to whoever waits.
void EndWithoutAnswer(std::unique_ptr<Transfer> transfer, util::Error failure);

/// Ends a transfer whose answer arrived, handing it on; `broken` is set
/// when its body broke off after the headers.
void EndWithAnswer(std::unique_ptr<Transfer> transfer, std::optional<util::Error> broken);

}  // namespace api
