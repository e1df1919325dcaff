/*
 * Reads the scenario file's JSON into a Scenario, one branch for each known key, with helpers that
 * check a value's kind and range before storing it. Checking is strict: an unknown key or a wrong
 * value ends the reading with an error that names it, so a misspelt key cannot pass unnoticed.
 * Keys left out keep the defaults of the structs. Delays, streams and canned answers have readers
 * of their own that work the same way, and the listing can also be taken as raw text or bytes,
 * past the JSON reader.
 */
#include "scenario.h"

#include <simdjson.h>

#include "json_span.h"
#include "util/ascii.h"

namespace standin {
namespace {

using simdjson::dom::element;
using simdjson::dom::object;

util::Status Unknown(std::string_view where, std::string_view key) {
  return util::Fail("scenario: unknown key \"" + std::string(key) + "\" in " + std::string(where));
}

util::Status WrongKind(std::string_view key, std::string_view want) {
  return util::Fail("scenario: \"" + std::string(key) + "\" must be " + std::string(want));
}

// Both ends of the range are allowed. The kind must be an integer as simdjson sees it, so 5.0 and
// "5" are refused. On failure `out` keeps its old value, which leaves a default in place.
util::Status ReadInt(element value, std::string_view key, std::int64_t min, std::int64_t max,
                     std::int64_t& out) {
  std::int64_t n;
  // `n` has no value until get succeeds; the order of the tests keeps it from being read before
  // that.
  if (value.get_int64().get(n) != simdjson::SUCCESS || n < min || n > max) {
    return WrongKind(key, "an integer from " + std::to_string(min) + " to " + std::to_string(max));
  }
  out = n;
  return {};
}

// For int fields: the narrowing is unchecked, so `max` and `min` must themselves fit an int.
util::Status ReadInt(element value, std::string_view key, std::int64_t min, std::int64_t max,
                     int& out) {
  std::int64_t n = 0;
  if (auto s = ReadInt(value, key, min, max, n); !s) return s;
  out = static_cast<int>(n);
  return {};
}

// The view points into the parser's memory, which goes away when ParseScenario returns, so the
// text is copied out.
util::Status ReadString(element value, std::string_view key, std::string& out) {
  std::string_view s;
  if (value.get_string().get(s) != simdjson::SUCCESS) return WrongKind(key, "a string");
  out = std::string(s);
  return {};
}

util::Status ReadBool(element value, std::string_view key, bool& out) {
  if (value.get_bool().get(out) != simdjson::SUCCESS) return WrongKind(key, "true or false");
  return {};
}

// The object is a view into the parsed document, usable only while the parser in ParseScenario
// lives.
util::Result<object> ReadObject(element value, std::string_view key) {
  object o;
  if (value.get_object().get(o) != simdjson::SUCCESS) return std::unexpected(WrongKind(key, "an object").error());
  return o;
}

// `where` serves both messages: as the key whose value is no object, and as the place in which an
// unknown key was found.
util::Result<CannedAnswer> ReadCanned(element value, std::string_view where) {
  auto o = ReadObject(value, where);
  if (!o) return std::unexpected(o.error());
  CannedAnswer answer;
  for (auto field : *o) {
    util::Status s;
    if (field.key == "status") {
      s = ReadInt(field.value, "status", 100, 599, answer.status);
    } else if (field.key == "body") {
      s = ReadString(field.value, "body", answer.body);
    } else if (field.key == "content_type") {
      s = ReadString(field.value, "content_type", answer.content_type);
    } else {
      s = Unknown(where, field.key);
    }
    if (!s) return std::unexpected(s.error());
  }
  return answer;
}

util::Result<DelayScript> ReadDelay(element value, std::string_view name) {
  auto o = ReadObject(value, name);
  if (!o) return std::unexpected(o.error());
  DelayScript script;
  for (auto field : *o) {
    util::Status s;
    if (field.key == "ms") {
      // The upper end is one day, 86,400,000 ms.
      s = ReadInt(field.value, "ms", 0, 24 * 60 * 60 * 1000, script.ms);
    } else if (field.key == "status") {
      s = ReadInt(field.value, "status", 100, 599, script.status);
    } else if (field.key == "past_timeout") {
      s = ReadBool(field.value, "past_timeout", script.past_timeout);
    } else if (field.key == "lost") {
      s = ReadBool(field.value, "lost", script.lost);
    } else if (field.key == "body") {
      std::string body;
      s = ReadString(field.value, "body", body);
      script.body = std::move(body);
    } else {
      s = Unknown("delay", field.key);
    }
    if (!s) return std::unexpected(s.error());
  }
  return script;
}

util::Result<StreamScript> ReadStream(element value, std::string_view where) {
  auto o = ReadObject(value, where);
  if (!o) return std::unexpected(o.error());
  StreamScript script;
  // Held back until all fields are read, since "lines" may come after "line_of_length" in the
  // object. An index of -1 means no such line was asked for.
  struct Long {
    std::int64_t index = -1, length = 0;
  } long_line;
  for (auto field : *o) {
    util::Status s;
    if (field.key == "lines") {
      simdjson::dom::array lines;
      if (field.value.get_array().get(lines) != simdjson::SUCCESS) {
        s = WrongKind("lines", "an array of strings");
      } else {
        for (element line : lines) {
          std::string text;
          // The break leaves only the inner loop; the failure stays in `s` and is returned by the
          // check after the chain.
          if (s = ReadString(line, "lines", text); !s) break;
          script.lines.push_back(std::move(text));
        }
      }
    } else if (field.key == "interval_ms") {
      s = ReadInt(field.value, "interval_ms", 0, 60 * 60 * 1000, script.interval_ms);
    } else if (field.key == "end") {
      s = ReadBool(field.value, "end", script.end);
    } else if (field.key == "status") {
      s = ReadInt(field.value, "status", 100, 599, script.status);
    } else if (field.key == "repeat") {
      std::int64_t repeat = 1;
      s = ReadInt(field.value, "repeat", 0, std::int64_t{1} << 40, repeat);
      // ReadInt has refused negatives, so the change to unsigned keeps the value.
      script.repeat = static_cast<std::uint64_t>(repeat);
    } else if (field.key == "no_final_newline") {
      s = ReadBool(field.value, "no_final_newline", script.no_final_newline);
    } else if (field.key == "line_of_length") {
      auto spec = ReadObject(field.value, "line_of_length");
      if (!spec) return std::unexpected(spec.error());
      for (auto part : *spec) {
        if (part.key == "index") {
          s = ReadInt(part.value, "index", 0, 1 << 30, long_line.index);
        } else if (part.key == "length") {
          s = ReadInt(part.value, "length", 0, 1 << 30, long_line.length);
        } else {
          s = Unknown("line_of_length", part.key);
        }
        if (!s) break;
      }
      // The index is required, so an empty object fails here. The length may be left out and is
      // then 0, which makes an empty line.
      if (s && long_line.index < 0) s = WrongKind("line_of_length", "an object with \"index\"");
    } else {
      s = Unknown(where, field.key);
    }
    if (!s) return std::unexpected(s.error());
  }
  if (long_line.index >= 0) {
    // The index counts positions in the finished list, and one past the end is drawn back to it:
    // with two lines, index 10 appends the new line as the third, while index 0 puts it first.
    auto at = std::min<std::size_t>(static_cast<std::size_t>(long_line.index), script.lines.size());
    script.lines.insert(script.lines.begin() + static_cast<std::ptrdiff_t>(at),
                        LogLineOfLength(static_cast<std::size_t>(long_line.length)));
  }
  return script;
}

// Two digits make one byte, high digit first: "e9" gives 14 * 16 + 9 = 233. An odd number of
// digits or any other character gives nothing; an empty text gives an empty string.
std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = util::HexDigitValue(hex[i]), low = util::HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace

// The result has exactly `length` bytes, with no newline counted. Head and tail take 26 + 2 = 28,
// so a length of 100 gets 72 x's as payload and 28 an empty payload. Below 28 the JSON frame does
// not fit, and the line is plain x's.
std::string LogLineOfLength(std::size_t length) {
  static constexpr std::string_view kHead = R"({"type":"info","payload":")";
  static constexpr std::string_view kTail = R"("})";
  if (length < kHead.size() + kTail.size()) return std::string(length, 'x');
  std::string line(kHead);
  line.append(length - kHead.size() - kTail.size(), 'x');
  line += kTail;
  return line;
}

util::Result<Scenario> ParseScenario(std::string_view json) {
  simdjson::dom::parser parser;
  // simdjson may read a little past the end of its input, hence the padded copy. `json` itself is
  // still needed below for the listing's own text.
  simdjson::padded_string text(json);
  element root;
  if (auto error = parser.parse(text).get(root); error != simdjson::SUCCESS) {
    return util::Fail(std::string("scenario: ") + simdjson::error_message(error));
  }
  auto top = ReadObject(root, "the scenario");
  if (!top) return std::unexpected(top.error());

  Scenario scenario;
  for (auto field : *top) {
    util::Status s;
    std::string_view key = field.key;
    if (key == "mode") {
      std::string mode;
      s = ReadString(field.value, key, mode);
      scenario.mode = std::move(mode);
    } else if (key == "listing") {
      // The reader above would normalise the value; keep the text as written.
      auto raw = RawMember(json, "listing");
      // RawMember compares keys as written, so a key spelt with an escape can match above, where
      // it is already decoded, and yet not be found here.
      if (!raw) return util::Fail("scenario: cannot find the text of \"listing\"");
      scenario.listing = std::string(*raw);
    } else if (key == "listing_raw") {
      // The decoded content of the string becomes the listing, so it need not be JSON. The three
      // listing keys fill the same field, and the one read last stands.
      std::string body;
      s = ReadString(field.value, key, body);
      scenario.listing = std::move(body);
    } else if (key == "listing_hex") {
      // Bytes a JSON string cannot carry (invalid UTF-8), two hexadecimal
      // digits each.
      std::string hex;
      s = ReadString(field.value, key, hex);
      if (s) {
        auto bytes = FromHex(hex);
        if (!bytes) return util::Fail("scenario: \"listing_hex\" holds a character that is no hexadecimal digit pair");
        scenario.listing = std::move(*bytes);
      }
    } else if (key == "listing_fault") {
      std::string fault;
      s = ReadString(field.value, key, fault);
      // If the value was no string, `fault` is still empty and matches no name; the last branch
      // tests `s` so as not to replace that first error with its own.
      if (fault == "endless") {
        scenario.listing_fault = ListingFault::kEndless;
      } else if (fault == "too_long") {
        scenario.listing_fault = ListingFault::kTooLong;
      } else if (fault == "short") {
        scenario.listing_fault = ListingFault::kShort;
      } else if (s) {
        s = util::Fail("scenario: unknown listing_fault \"" + fault + "\"");
      }
    } else if (key == "listing_status") {
      s = ReadInt(field.value, key, 100, 599, scenario.listing_status);
    } else if (key == "configs" || key == "patch_configs" || key == "put_proxies") {
      // These three keys share one form, and the key picks the field that receives the answer.
      auto canned = ReadCanned(field.value, key);
      if (!canned) return std::unexpected(canned.error());
      (key == "configs" ? scenario.configs
       : key == "patch_configs" ? scenario.patch_configs
                                : scenario.put_proxies) = std::move(*canned);
    } else if (key == "delay") {
      auto names = ReadObject(field.value, key);
      if (!names) return std::unexpected(names.error());
      for (auto entry : *names) {
        // The value is either one script or an array of them, and both end up as a list: a single
        // object becomes a sequence of one.
        std::vector<DelayScript>& scripts = scenario.delay[std::string(entry.key)];
        scripts.clear();  // a name written again: its later script stands
        simdjson::dom::array sequence;
        // Whatever is not an array goes to ReadDelay, which turns down a value that is no object.
        if (entry.value.get_array().get(sequence) != simdjson::SUCCESS) {
          auto script = ReadDelay(entry.value, entry.key);
          if (!script) return std::unexpected(script.error());
          scripts.push_back(std::move(*script));
          continue;
        }
        for (auto step : sequence) {
          auto script = ReadDelay(step, entry.key);
          if (!script) return std::unexpected(script.error());
          scripts.push_back(std::move(*script));
        }
        // With this, every name in a finished scenario has at least one script to choose from.
        if (scripts.empty()) return util::Fail("delay: " + std::string(entry.key) + ": an empty sequence");
      }
    } else if (key == "traffic" || key == "logs") {
      auto stream = ReadStream(field.value, key);
      if (!stream) return std::unexpected(stream.error());
      (key == "traffic" ? scenario.traffic : scenario.logs) = std::move(*stream);
    } else {
      s = Unknown("the scenario", key);
    }
    // Covers the branches that report through `s`; those that get a Result have returned their
    // error already. A value moved into the scenario after a failed read is dropped with it here.
    if (!s) return std::unexpected(s.error());
  }
  return scenario;
}

}  // namespace standin
