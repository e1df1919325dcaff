#include "model/type.h"

#include <algorithm>
#include <charconv>

#include "util/json_string.h"
#include "util/no_color.h"
#include "util/terminal_text.h"

namespace model {
namespace {

// The current member's mark, MarkGood of the terminal widgets, written out
// here so that the records need not link the widgets; keep the two equal,
// in colour and without it (NO_COLOR).
constexpr std::string_view kMarkGood = "\x1b[32m\xe2\x9c\x94\x1b[0m";
constexpr std::string_view kPlainMarkGood = "\xe2\x9c\x94\x1b[0m";

struct AdapterName {
  std::string_view name;
  std::int32_t value;
};

constexpr AdapterName kAdapterNames[] = {
    {"Direct", AdapterType::Direct},   {"Reject", AdapterType::Reject},
    {"Shadowsocks", AdapterType::Shadowsocks}, {"Socks5", AdapterType::Socks5},
    {"Http", AdapterType::Http},       {"Vmess", AdapterType::Vmess},
    {"Selector", AdapterType::Selector}, {"Fallback", AdapterType::Fallback},
    {"URLTest", AdapterType::URLTest}, {"LoadBalance", AdapterType::LoadBalance},
};

// The size tells whether a member precedes: with only the opening brace, size 1, no comma is
// written. The key goes in unescaped, so it must need no escaping.
void AppendKey(std::string& out, std::string_view key) {
  out += out.size() > 1 ? ",\"" : "\"";
  out += key;
  out += "\":";
}

void AppendInt(std::string& out, const std::optional<std::int32_t>& value) {
  if (!value) {
    out += "null";
    return;
  }
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room.
  // No terminator is written, hence the append up to end.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, *value).ptr;
  out.append(digits, end);
}

}  // namespace

std::string_view String(ProxyMode mode) {
  switch (mode) {
    case Global: return "global";
    case Rule: return "rule";
    case Direct: return "direct";
  }
  return "Unknown";
}

std::string_view String(LogLevel level) {
  switch (level) {
    case Debug: return "debug";
    case Info: return "info";
    case Warning: return "warning";
    case Error: return "error";
    case Silent: return "silent";
  }
  return "unknown";
}

void AdapterType::UnmarshalJSON(std::string_view raw) {
  // The token is compared as written, not decoded: only the quotes go.
  const std::size_t first = raw.find_first_not_of('"');
  // Empty or nothing but quotes: there is no name to compare, and Value stays.
  if (first == std::string_view::npos) return;
  // For ""Selector"" the first other character is at 2 and the last at 9, which leaves 8
  // characters.
  raw = raw.substr(first, raw.find_last_not_of('"') - first + 1);
  for (const auto& [name, value] : kAdapterNames) {
    if (raw == name) {
      Value = value;
      return;
    }
  }
}

std::string ProxyName::String() const {
  // The daemon's texts are made safe before the mark goes in: a name that
  // holds a copy of the mark's bytes shows them as any other control, and
  // cannot pass for the current member.
  std::string text;
  const auto bracketed = [&text](std::string_view inside) {
    text += '[';
    util::AppendSafeLine(text, inside);
    text += "] ";
  };
  if (auto label = LatencyCache.Load(Name)) {
    bracketed(*label);
  } else if (!ExtraInfo.empty()) {
    bracketed(ExtraInfo);
  }
  util::AppendSafeLine(text, Name);
  if (Now) {
    text += ' ';
    text += util::ColourWanted() ? kMarkGood : kPlainMarkGood;
  }
  return text;
}

std::string EncodeConfig(const Config& config) {
  std::string out = "{";
  AppendKey(out, "allow-lan");
  out += config.AllowLan ? (*config.AllowLan ? "true" : "false") : "null";
  AppendKey(out, "log-level");
  if (config.LogLevel) util::AppendJsonString(out, *config.LogLevel);
  else out += "null";
  AppendKey(out, "mode");
  if (config.Mode) util::AppendJsonString(out, String(*config.Mode));
  else out += "null";
  AppendKey(out, "port");
  AppendInt(out, config.Port);
  AppendKey(out, "redir-port");
  AppendInt(out, config.RedirPort);
  AppendKey(out, "socks-port");
  AppendInt(out, config.SocksPort);
  out += '}';
  return out;
}

std::string EncodeMemberChoice(std::string_view name) {
  std::string out = "{\"name\":";
  util::AppendJsonString(out, name);
  out += '}';
  return out;
}

std::optional<std::string> LabelMap::Load(std::string_view name) const {
  std::shared_lock lock(mu_);
  // Looked up by the view itself, with no temporary string, because NameHash and equal_to<> are
  // both transparent.
  const auto it = labels_.find(name);
  if (it == labels_.end()) return std::nullopt;
  return it->second;
}

void LabelMap::Store(std::string name, std::string label) {
  // Exclusive, since an insertion may rehash the table that readers walk.
  std::unique_lock lock(mu_);
  labels_.insert_or_assign(std::move(name), std::move(label));
}

LabelMap LatencyCache;

}  // namespace model
