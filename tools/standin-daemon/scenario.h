#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace standin {

/// A fixed answer that replaces what the daemon would say.
struct CannedAnswer {
  int status = 200;
  std::string body;
  std::string content_type;  // empty: chosen from the body
};

/// How a latency probe of one proxy is answered.
struct DelayScript {
  int ms = 0;
  int status = 200;
  std::optional<std::string> body;  // default: {"delay":ms}, or a message for errors
  bool past_timeout = false;        // a wedged daemon: `ms` even beyond the probe's timeout
  bool lost = false;                // after `ms`, the connection closes part way through the answer
};

/// A scripted live stream: the lines are sent `repeat` times, each followed
/// by "\n" (the very last one too, unless `no_final_newline`), with a pause
/// of `interval_ms` between lines; then the answer ends or, unless `end`,
/// stays open without sending anything more.
struct StreamScript {
  int status = 200;
  std::vector<std::string> lines;
  int interval_ms = 0;
  bool end = false;
  std::uint64_t repeat = 1;
  bool no_final_newline = false;
};

/// A GET /proxies answer that no sound daemon gives.
enum class ListingFault {
  kNone,
  kEndless,   // "endless": a chunked body that never ends
  kTooLong,   // "too_long": a Content-Length of 1 GiB, the body then trickling
  kShort,     // "short": half the listing of the length announced, then the close
};

/// Everything a test can script; every part is optional, and what is not
/// scripted behaves like the built-in daemon. The file is one JSON object:
///
///   {"mode": "GLOBAL",                      answered by GET /configs as written
///    "listing": {"proxies": {...}},         GET /proxies body, the text as written
///    "listing_raw": "not json",             ... or any text; "listing_status": 502
///    "listing_hex": "7b22ff",               ... or any bytes, in hexadecimal
///    "listing_fault": "endless",            ... or a broken listing answer (ListingFault)
///    "configs":       {"status": 401, "body": "...", "content_type": "..."},
///    "patch_configs": {"status": 500, "body": "..."},   a 2xx still sets the mode
///    "put_proxies":   {"status": 400, "body": "bad request\n"},
///    "delay": {"A": {"ms": 120}, "B": {"ms": 5, "status": 503},
///              "C": {"ms": 600000, "past_timeout": true},
///              "L": {"ms": 10, "lost": true},   the answer broken off
///              "*": {"ms": 50, "status": 504, "body": "..."},
///              "D": [{"ms": 20}, {"ms": 20}, {"ms": 900}]},   the nth probe of D
///                                           takes the nth, the last repeating
///    "logs":    {"lines": ["...", "..."], "interval_ms": 0, "end": true,
///                "repeat": 1, "no_final_newline": false, "status": 200,
///                "line_of_length": {"index": 1, "length": 70000}},
///    "traffic": {... the same as "logs"}}
///
/// With a scripted listing, member changes are not checked or remembered:
/// each succeeds. A probe slower than its `timeout` parameter (5000 ms when
/// not given) is answered 504 at the timeout, as a daemon answers it, unless
/// scripted "past_timeout". A probe not scripted by name or "*" takes 40 to 400 ms
/// (fixed per name); names with "Broken" get 503, with "Lost" 504.
struct Scenario {
  std::optional<std::string> mode;
  std::optional<std::string> listing;  // the GET /proxies body, verbatim
  int listing_status = 200;
  ListingFault listing_fault = ListingFault::kNone;
  std::optional<CannedAnswer> configs;
  std::optional<CannedAnswer> patch_configs;
  std::optional<CannedAnswer> put_proxies;
  // By proxy name, "*" for the rest: each probe of the name takes the next
  // script, the last one for every probe after it.
  std::map<std::string, std::vector<DelayScript>> delay;
  std::optional<StreamScript> traffic;
  std::optional<StreamScript> logs;
};

/// Reads a scenario file's text. Unknown keys are an error, so a misspelt
/// key in a test does not silently do nothing.
[[nodiscard]] util::Result<Scenario> ParseScenario(std::string_view json);

/// A log line that is valid JSON and exactly `length` bytes long (when
/// `length` leaves room for the JSON around the payload).
std::string LogLineOfLength(std::size_t length);

}  // namespace standin
