// Decoders of the configuration, the latency probe's answer and the lines of
// the two live streams, and the byte and latency texts they carry.

#include <optional>

#include "model/field_reader.h"
#include "model/figures.h"
#include "model/letter_case.h"
#include "model/type.h"
#include "util/ascii.h"

namespace model {
namespace {

// Both enumerations fail with these same words.
constexpr std::string_view kInvalidMode = "invalid mode";

// A token that is not a string reads as empty text (once checked).
util::Result<std::string> TextOrEmpty(JsonValue& value) {
  std::string text;
  const std::string_view token = RawToken(value);
  if (token.empty() || token[0] != '"') {
    TRY(Skip(value));
    return text;
  }
  TRY(ReadText(value, text, "a name"));
  return text;
}

util::Status ReadMode(JsonValue& value, ProxyMode& out, std::string_view) {
  const std::string mode = ModeInLowerCase(TRY(TextOrEmpty(value)));
  for (ProxyMode known : {Global, Rule, Direct}) {
    if (mode == String(known)) {
      out = known;
      return {};
    }
  }
  return util::Fail(util::ErrorKind::Undecodable, std::string(kInvalidMode));
}

// Unescaped text goes into one string, used again for each such value.
struct ReusedString {
  std::string& text;
  std::string& emplace_back() {
    text.clear();
    return text;
  }
};

util::Status ReadLevel(JsonValue& value, LogLevel& out) {
  // A token that is not a string reads as empty text (once checked), as in
  // TextOrEmpty; a level needs no copy of its own.
  std::string_view level;
  std::string unescaped;
  const std::string_view token = RawToken(value);
  if (token.empty() || token[0] != '"') {
    TRY(Skip(value));
  } else {
    ReusedString side{unescaped};
    TRY(ReadView(value, level, "a name", side));
  }
  for (LogLevel known : {Debug, Info, Warning, Error, Silent}) {
    if (level == String(known)) {
      out = known;
      return {};
    }
  }
  return util::Fail(util::ErrorKind::Undecodable, std::string(kInvalidMode));
}

util::Status ReadBytes(JsonValue& value, HumanBytes& out, std::string_view field) {
  std::uint64_t count = 0;
  TRY(ReadUint64(value, count, field));
  out.Text = HumanBytes::Format(count);
  return {};
}

util::Status ReadLatency(JsonValue& value, HumanLatency& out, std::string_view field) {
  std::int32_t ms = 0;
  TRY(ReadInt32(value, ms, field));
  out.Text = HumanLatency::Format(ms);
  return {};
}

// Runs `read` on the first JSON value of `json` (or of a raw token).
template <class Read>
util::Status ReadDocument(std::string_view json, Read read) {
  return ReadFirstValue(json, read);
}

// Reads a traffic sample into `sample` (a record with Up and Down), each
// rate with `read`.
template <class Sample, class Read>
util::Status ReadTrafficSample(std::string_view json, Sample& sample, Read read) {
  return ReadDocument(json, [&](JsonValue& root) {
    sample = {};
    return ForEachMember(root, "a traffic sample", [&](std::string_view key, JsonValue value) -> util::Status {
      if (KeyIs(key, "up")) return read(value, sample.Up, "\"up\"");
      if (KeyIs(key, "down")) return read(value, sample.Down, "\"down\"");
      return Skip(value);
    });
  });
}

// The daemon writes each log line as {"type":"<level>","payload":"<text>"}.
// A line in just that form, its level one of the known ones and its text
// printable ASCII (escapes allowed), is valid JSON that the reader would
// decode to the same record; reading it directly spares a burst of such
// lines the reader's set-up for every line. Any other line is not taken.
std::optional<LogView> PlainLog(std::string_view line, std::string& unescaped) {
  static constexpr std::string_view kHead = R"({"type":")", kMiddle = R"(","payload":")";
  if (!line.starts_with(kHead)) return std::nullopt;
  line.remove_prefix(kHead.size());
  const std::size_t level_end = line.find('"');
  if (level_end == std::string_view::npos) return std::nullopt;
  LogView log;
  const std::string_view level = line.substr(0, level_end);
  bool known_level = false;
  for (LogLevel known : {Debug, Info, Warning, Error, Silent}) {
    if (level == String(known)) {
      log.Type = known;
      known_level = true;
    }
  }
  if (!known_level) return std::nullopt;
  line.remove_prefix(level_end);
  if (!line.starts_with(kMiddle)) return std::nullopt;
  line.remove_prefix(kMiddle.size());

  // Up to the first quote, unless a backslash comes before it (which may
  // escape it): then character by character.
  std::size_t close = line.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  const bool escaped = line.substr(0, close).find('\\') != std::string_view::npos;
  if (escaped) {
    for (close = 0;; ++close) {
      if (close == line.size()) return std::nullopt;
      if (line[close] == '"') break;
      if (line[close] == '\\' && ++close == line.size()) return std::nullopt;
    }
  }
  if (util::PrintableAsciiPrefix(line.substr(0, close)) != close) return std::nullopt;
  const std::string_view inside = line.substr(0, close);
  std::string_view rest = line.substr(close + 1);
  if (!rest.starts_with('}')) return std::nullopt;
  rest.remove_prefix(1);
  for (const char c : rest) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
  }
  if (!escaped) {
    log.Payload = inside;
    log.Printable = true;
    return log;
  }
  unescaped.clear();
  if (!util::AppendUnescaped(inside, unescaped)) return std::nullopt;  // the reader says what is wrong
  log.Payload = unescaped;
  return log;
}

}  // namespace

util::Status HumanBytes::UnmarshalJSON(std::string_view raw) {
  return ReadDocument(raw, [&](JsonValue& value) { return ReadBytes(value, *this, "a byte count"); });
}

util::Status HumanLatency::UnmarshalJSON(std::string_view raw) {
  return ReadDocument(raw, [&](JsonValue& value) { return ReadLatency(value, *this, "a latency"); });
}

util::Result<Config> DecodeConfig(std::string_view json) {
  Config config;
  TRY(ReadDocument(json, [&](JsonValue& root) {
    config = {};
    return ForEachMember(root, "a configuration", [&](std::string_view key, JsonValue value) -> util::Status {
      if (KeyIs(key, "allow-lan")) return ReadOptional(value, config.AllowLan, "\"allow-lan\"", ReadBool);
      if (KeyIs(key, "log-level")) return ReadOptional(value, config.LogLevel, "\"log-level\"", ReadText);
      if (KeyIs(key, "mode")) return ReadOptional(value, config.Mode, "\"mode\"", ReadMode);
      if (KeyIs(key, "port")) return ReadOptional(value, config.Port, "\"port\"", ReadInt32);
      if (KeyIs(key, "redir-port")) return ReadOptional(value, config.RedirPort, "\"redir-port\"", ReadInt32);
      if (KeyIs(key, "socks-port")) return ReadOptional(value, config.SocksPort, "\"socks-port\"", ReadInt32);
      return Skip(value);
    });
  }));
  return config;
}

util::Result<ProbeDelay> DecodeProbeDelay(std::string_view json) {
  ProbeDelay delay;
  TRY(ReadDocument(json, [&](JsonValue& root) {
    delay = {};
    return ForEachMember(root, "a latency answer", [&](std::string_view key, JsonValue value) -> util::Status {
      if (!KeyIs(key, "delay")) return Skip(value);
      // Null is a delay of 0, as its display text shows it.
      std::int32_t ms = 0;
      TRY(ReadInt32(value, ms, "\"delay\""));
      delay.Ms = ms;
      return {};
    });
  }));
  return delay;
}

Latency LatencyOf(const ProbeDelay& delay) {
  Latency latency;
  if (delay.Ms) latency.Delay.Text = HumanLatency::Format(*delay.Ms);
  return latency;
}

util::Result<Latency> DecodeLatency(std::string_view json) { return LatencyOf(TRY(DecodeProbeDelay(json))); }

util::Result<Traffic> DecodeTraffic(std::string_view json) {
  Traffic traffic;
  TRY(ReadTrafficSample(json, traffic, ReadBytes));
  return traffic;
}

util::Result<TrafficRates> DecodeTrafficRates(std::string_view json) {
  TrafficRates rates;
  TRY(ReadTrafficSample(json, rates, [](JsonValue& value, std::optional<std::uint64_t>& out, std::string_view field) {
    return ReadOptional(value, out, field, ReadUint64);
  }));
  return rates;
}

util::Result<LogView> DecodeLogView(std::string_view json, LogScratch& scratch) {
  // A line of a stream is shown and dropped: its payload is read where it
  // lies unless it holds an escape.
  scratch.Mended.reset();
  if (auto plain = PlainLog(json, scratch.Payload)) return *plain;
  LogView log;
  ReusedString side{scratch.Payload};
  TRY(ReadFirstValue(
      json,
      [&](JsonValue& root) {
        log = {};
        return ForEachMember(root, "a log line", [&](std::string_view key, JsonValue value) -> util::Status {
          if (KeyIs(key, "type")) return ReadLevel(value, log.Type);
          if (KeyIs(key, "payload")) return ReadView(value, log.Payload, "\"payload\"", side);
          return Skip(value);
        });
      },
      &scratch.Mended));
  return log;
}

util::Result<Log> DecodeLog(std::string_view json) {
  LogScratch scratch;
  const LogView view = TRY(DecodeLogView(json, scratch));
  return Log{view.Type, std::string(view.Payload)};
}

}  // namespace model
