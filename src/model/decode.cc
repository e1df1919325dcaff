// Decoders of the configuration, the latency probe's answer and the lines of
// the two live streams, and the byte and latency texts they carry.

#include "model/reader.h"
#include "model/type.h"

namespace model {
namespace {

namespace dom = simdjson::dom;

// Both enumerations fail with these same words.
constexpr std::string_view kInvalidMode = "invalid mode";

// A token that is not a string reads as empty text.
std::string_view TextOrEmpty(dom::element value) {
  std::string_view text;
  if (value.get(text) != simdjson::SUCCESS) return {};
  return text;
}

// Lower case by Unicode's simple mapping, which sends two non-ASCII letters
// to ASCII ones (İ to i, the Kelvin sign to k); other bytes stay.
std::string LowerCase(std::string_view text) {
  static constexpr std::string_view kDottedI = "\xc4\xb0", kKelvin = "\xe2\x84\xaa";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, kDottedI.size()) == kDottedI) {
      out += 'i';
      i += kDottedI.size();
    } else if (text.substr(i, kKelvin.size()) == kKelvin) {
      out += 'k';
      i += kKelvin.size();
    } else {
      const char c = text[i++];
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

util::Status ReadMode(dom::element value, ProxyMode& out, std::string_view) {
  const std::string mode = LowerCase(TextOrEmpty(value));
  for (ProxyMode known : {Global, Rule, Direct}) {
    if (mode == String(known)) {
      out = known;
      return {};
    }
  }
  return util::Fail(std::string(kInvalidMode));
}

util::Status ReadLevel(dom::element value, LogLevel& out) {
  const std::string_view level = TextOrEmpty(value);
  for (LogLevel known : {Debug, Info, Warning, Error, Silent}) {
    if (level == String(known)) {
      out = known;
      return {};
    }
  }
  return util::Fail(std::string(kInvalidMode));
}

util::Status ReadBytes(dom::element value, HumanBytes& out, std::string_view field) {
  std::uint64_t count = 0;
  if (util::Status status = ReadUint64(value, count, field); !status) return status;
  out.Text = HumanBytes::Format(count);
  return {};
}

util::Status ReadLatency(dom::element value, HumanLatency& out, std::string_view field) {
  std::int32_t ms = 0;
  if (util::Status status = ReadInt32(value, ms, field); !status) return status;
  out.Text = HumanLatency::Format(ms);
  return {};
}

// Runs `read` on the first JSON value of `json` (or of a raw token).
template <class Read>
util::Status ReadDocument(std::string_view json, Read read) {
  Document document;
  if (util::Status status = document.Parse(json); !status) return status;
  return read(document.Root());
}

}  // namespace

util::Status HumanBytes::UnmarshalJSON(std::string_view raw) {
  return ReadDocument(raw, [&](dom::element value) { return ReadBytes(value, *this, "a byte count"); });
}

util::Status HumanLatency::UnmarshalJSON(std::string_view raw) {
  return ReadDocument(raw, [&](dom::element value) { return ReadLatency(value, *this, "a latency"); });
}

util::Result<Config> DecodeConfig(std::string_view json) {
  Config config;
  util::Status status = ReadDocument(json, [&](dom::element root) {
    return ForEachMember(root, "a configuration", [&](std::string_view key, dom::element value) -> util::Status {
      if (KeyIs(key, "allow-lan")) return ReadOptional(value, config.AllowLan, "\"allow-lan\"", ReadBool);
      if (KeyIs(key, "log-level")) return ReadOptional(value, config.LogLevel, "\"log-level\"", ReadText);
      if (KeyIs(key, "mode")) return ReadOptional(value, config.Mode, "\"mode\"", ReadMode);
      if (KeyIs(key, "port")) return ReadOptional(value, config.Port, "\"port\"", ReadInt32);
      if (KeyIs(key, "redir-port")) return ReadOptional(value, config.RedirPort, "\"redir-port\"", ReadInt32);
      if (KeyIs(key, "socks-port")) return ReadOptional(value, config.SocksPort, "\"socks-port\"", ReadInt32);
      return {};
    });
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return config;
}

util::Result<Latency> DecodeLatency(std::string_view json) {
  Latency latency;
  util::Status status = ReadDocument(json, [&](dom::element root) {
    return ForEachMember(root, "a latency answer", [&](std::string_view key, dom::element value) -> util::Status {
      if (KeyIs(key, "delay")) return ReadLatency(value, latency.Delay, "\"delay\"");
      return {};
    });
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return latency;
}

util::Result<Traffic> DecodeTraffic(std::string_view json) {
  Traffic traffic;
  util::Status status = ReadDocument(json, [&](dom::element root) {
    return ForEachMember(root, "a traffic sample", [&](std::string_view key, dom::element value) -> util::Status {
      if (KeyIs(key, "up")) return ReadBytes(value, traffic.Up, "\"up\"");
      if (KeyIs(key, "down")) return ReadBytes(value, traffic.Down, "\"down\"");
      return {};
    });
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return traffic;
}

util::Result<Log> DecodeLog(std::string_view json) {
  Log log;
  util::Status status = ReadDocument(json, [&](dom::element root) {
    return ForEachMember(root, "a log line", [&](std::string_view key, dom::element value) -> util::Status {
      if (KeyIs(key, "type")) return ReadLevel(value, log.Type);
      if (KeyIs(key, "payload")) return ReadText(value, log.Payload, "\"payload\"");
      return {};
    });
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return log;
}

}  // namespace model
