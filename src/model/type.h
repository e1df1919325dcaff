#pragma once

// The records exchanged with the daemon's control API, their decoders and
// encoders, their display texts, and the process-wide latency labels.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/padded_text.h"
#include "util/error.h"

namespace model {

/// The daemon's proxy mode.
enum ProxyMode : std::int32_t { Global = 0, Rule = 1, Direct = 2 };

/// "global", "rule", "direct", or "Unknown" for any other value.
std::string_view String(ProxyMode mode);

/// The daemon's log level.
enum LogLevel : std::int32_t { Debug = 0, Info = 1, Warning = 2, Error = 3, Silent = 4 };

/// "debug" … "silent", or "unknown" for any other value.
std::string_view String(LogLevel level);

/// The daemon's general configuration; every field may be absent.
struct Config {
  std::optional<bool> AllowLan;
  std::optional<std::string> LogLevel;
  std::optional<ProxyMode> Mode;
  std::optional<std::int32_t> Port;
  std::optional<std::int32_t> RedirPort;
  std::optional<std::int32_t> SocksPort;
};

/// The kind of a proxy or group, in the daemon's adapter numbering.
struct AdapterType {
  static constexpr std::int32_t Direct = 0, Reject = 1, Shadowsocks = 2, Socks5 = 4,
                                Http = 5, Vmess = 6, Selector = 9, Fallback = 10,
                                URLTest = 11, LoadBalance = 12;
  std::int32_t Value = 0;

  /// Takes the raw token (a string with its quotes); sets Value only on an
  /// exact name match. Never fails.
  void UnmarshalJSON(std::string_view raw);
  bool Is(std::int32_t kind) const { return Value == kind; }
};

/// What a row of a proxy list stands for, in the numbering of ItemType.
enum class RowKind : std::int32_t { Member = 0, LatencyTest = 1 };

/// One row of a proxy list: a member, or the latency-test action row.
struct ProxyName {
  bool Now = false;
  RowKind ItemType = RowKind::Member;
  std::string Name;
  std::string ExtraInfo;

  /// Takes one raw JSON token: a string sets Name, null empties it, any
  /// other token fails with a type error.
  [[nodiscard]] util::Status UnmarshalJSON(std::string_view raw);

  /// The display text: "[label] Name" / "[extra] Name", then " ✔" when Now;
  /// the label, ExtraInfo and Name in it as a terminal line may show them
  /// (util::SafeLine), so only the mark drives the terminal.
  std::string String() const;
};

/// One proxy or group of the listing. Its texts are views into the
/// listing's text (see Proxies).
struct Proxy {
  std::vector<std::string_view> All;  // the members' names
  AdapterType Type;
  std::string_view Now;
};

struct ListingText;

/// Listing entries in the order the daemon wrote them, with lookup by name.
/// A name written twice keeps its first position and the later entry. Names
/// and texts are views: into the listing's text for a decoded listing, which
/// the map keeps (so that a map moved out of its listing stays whole), else
/// into bytes that whoever fills the map keeps.
class ProxyMap {
 public:
  using Entry = std::pair<std::string_view, Proxy>;

  /// The map of `entries` in their order, as if each were Put in turn;
  /// quicker than that for a whole listing. `text` holds their bytes.
  /// `hashes`, when given, holds each entry's HashOf its name, in the same
  /// order, from whoever made the entries while their names were at hand.
  static ProxyMap FromEntries(std::vector<Entry> entries, std::shared_ptr<const ListingText> text = nullptr,
                              std::span<const std::size_t> hashes = {});

  /// The hash the map files `name` under.
  static std::size_t HashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

  const Proxy* Find(std::string_view name) const;
  void Put(std::string_view name, Proxy proxy);
  void Reserve(std::size_t count);
  const std::vector<Entry>& Entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  // A position in entries_ (kEmpty when free) and 32 bits of its name's
  // hash, which spare most name comparisons.
  struct Slot {
    std::uint32_t position;
    std::uint32_t tag;
  };
  static constexpr std::uint32_t kEmpty = 0xffffffff;

  // Slot of `name` in slots_: the one holding its position, or the empty one
  // where it belongs.
  std::size_t SlotOf(std::string_view name, std::size_t hash) const;
  // Indexes entries_ anew in slots enough for `count` positions and for
  // those it holds, with their names' hashes from `hashes` when it holds
  // them all. A name met again gives its entry to the first position and
  // leaves the list.
  void Reindex(std::size_t count, std::span<const std::size_t> hashes = {});

  std::vector<Entry> entries_;
  // Open addressing over positions rather than names, so the index stays
  // valid however entries_ grows; never more than three quarters full.
  std::vector<Slot> slots_;
  std::shared_ptr<const ListingText> text_;
};

/// The bytes a listing's views point into: the answer as it arrived (or,
/// when its strings held invalid UTF-8, a mended copy), and the few names
/// written with escapes, unescaped.
struct ListingText {
  std::shared_ptr<const PaddedText> Answer;
  // One store per part of the text read apart; a deque keeps each string
  // where it is, and moving one keeps its strings too.
  std::deque<std::deque<std::string>> Unescaped;
};

/// The answer to the proxies listing.
struct Proxies {
  ProxyMap Proxies;
};

/// A byte count in display form ("1.5 kB").
struct HumanBytes {
  std::string Text;
  static std::string Format(std::uint64_t n);

  /// Takes one raw JSON token: an unsigned 64-bit integer, or null for 0.
  [[nodiscard]] util::Status UnmarshalJSON(std::string_view raw);
};

/// A latency in display form ("1.5s").
struct HumanLatency {
  std::string Text;
  static std::string Format(std::int32_t ms);

  /// Takes one raw JSON token: a signed 32-bit count of milliseconds, or
  /// null for 0.
  [[nodiscard]] util::Status UnmarshalJSON(std::string_view raw);
};

/// The answer to a latency probe.
struct Latency {
  HumanLatency Delay;
};

/// One sample of the live traffic stream.
struct Traffic {
  HumanBytes Up;
  HumanBytes Down;
};

/// One line of the live log stream.
struct Log {
  LogLevel Type = Debug;
  std::string Payload;
};

/// Where a log line read by DecodeLogView keeps what it could not point at
/// in the line: an unescaped payload, or the line with its invalid UTF-8
/// mended. Kept from line to line, so that reading a burst allocates once.
struct LogScratch {
  std::string Payload;
  std::shared_ptr<const PaddedText> Mended;
};

/// One line of the live log stream as read in place: its payload points
/// into the line or into the LogScratch it was read with.
struct LogView {
  LogLevel Type = Debug;
  std::string_view Payload;
  /// The payload is known to be printable ASCII throughout, which any
  /// terminal shows as it is.
  bool Printable = false;
};

// Decoders: the first JSON value of `json`; what follows it is ignored.
[[nodiscard]] util::Result<Config> DecodeConfig(std::string_view json);
/// The listing of a copy of `json`.
[[nodiscard]] util::Result<Proxies> DecodeProxies(std::string_view json);
/// The listing of `answer`, read where it lies; the listing keeps the answer.
[[nodiscard]] util::Result<Proxies> DecodeProxies(std::shared_ptr<const PaddedText> answer);
/// The listing of `text`, read where it lies: its views point into `text`,
/// which must outlive it.
[[nodiscard]] util::Result<Proxies> DecodeProxies(const PaddedText& text);
/// Whether DecodeProxies(text) succeeds, and its failure, without building
/// the listing.
[[nodiscard]] util::Status CheckProxies(const PaddedText& text);
[[nodiscard]] util::Result<Latency> DecodeLatency(std::string_view json);
[[nodiscard]] util::Result<Traffic> DecodeTraffic(std::string_view json);
[[nodiscard]] util::Result<Log> DecodeLog(std::string_view json);
/// DecodeLog without a copy of the payload, which stays valid while `json`
/// and `scratch` are unchanged.
[[nodiscard]] util::Result<LogView> DecodeLogView(std::string_view json, LogScratch& scratch);

/// Sets up now what the decoders would otherwise set up on first use: the
/// JSON parser picks its kernel lazily and keeps it in objects that exit()
/// destroys in the reverse order of their making. A component whose threads
/// decode until its own exit handler stops them calls this before it
/// registers that handler.
void PrepareDecoding();

/// The mode-change body: all six keys in order, null for absent fields.
std::string EncodeConfig(const Config& config);
/// The member choice body: {"name":<name>}.
std::string EncodeMemberChoice(std::string_view name);

/// A concurrent map from proxy name to latency label. Loads copy the label
/// under the lock, so a reader never sees one half-written.
class LabelMap {
 public:
  std::optional<std::string> Load(std::string_view name) const;
  void Store(std::string name, std::string label);

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> labels_;
};

/// The process-wide latency labels: written by the latency test, read by
/// every proxy row's display text. Never cleared.
extern LabelMap LatencyCache;

}  // namespace model
