// The record decoders from arbitrary bytes. A decoding either fails with a
// message fit for the fatal report or yields a record whose display forms
// hold together; the configuration also survives its own encoding.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/human_text.h"
#include "fuzz/targets.h"
#include "model/type.h"

namespace fuzz {
namespace {

// What follows the first value is ignored: a decoded text with another,
// unfinished line behind it (as in a stream's buffer) decodes the same.
constexpr std::string_view kNextLine = "\n{\"mode\":[";

// A failed decoding reaches the user through the fatal report on a terminal.
util::Status CheckError(const util::Error& error) {
  // Tested on its own because IsTerminalSafe accepts an empty text.
  if (error.message.empty()) return Violation("a decoding failed with an empty message", "");
  if (!IsTerminalSafe(error.message)) return Violation("a decoding error is unsafe to show", error.message);
  return {};
}

// Compares field by field, so a field added to model::Config must be added here too, or the checks
// that rely on this would miss a change in it.
bool SameConfig(const model::Config& a, const model::Config& b) {
  return a.AllowLan == b.AllowLan && a.LogLevel == b.LogLevel && a.Mode == b.Mode &&
         a.Port == b.Port && a.RedirPort == b.RedirPort && a.SocksPort == b.SocksPort;
}

// The display of a row made from `name`: it carries the name, and its
// extra information or mark, in the documented order.
util::Status CheckRowDisplay(const model::ProxyName& name) {
  // The caller sets only the name and an empty ExtraInfo, so this holds the defaults of Now and
  // ItemType to a plain member's.
  if (name.Now || name.ItemType != model::RowKind::Member || !name.ExtraInfo.empty()) {
    return Violation("a decoded member has fields beyond its name", name.Name);
  }
  // Nothing stores latency labels here, so only the name shows.
  if (name.String() != name.Name) return Violation("a plain row does not read as its name", name.String());
  model::ProxyName current = name;
  current.Now = true;
  current.ExtraInfo = "via";
  const std::string text = current.String();
  const std::string head = "[via] " + name.Name + " ";
  // Asks only that something follows the name, not which mark it is: for a member "a" the text
  // must begin with the 8 characters "[via] a " and be longer than that.
  if (!text.starts_with(head) || text.size() == head.size()) {
    return Violation("the current member's row lacks its extra information or mark", text);
  }
  return {};
}

// Entries and their members are compared by position, so the same listing in another order counts
// as different.
bool SameListing(const model::Proxies& a, const model::Proxies& b) {
  const auto& x = a.Proxies.Entries();
  const auto& y = b.Proxies.Entries();
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const model::Proxy &p = x[i].second, &q = y[i].second;
    // The member counts are compared here so that the loop below can index both lists with one
    // counter.
    if (x[i].first != y[i].first || p.Type.Value != q.Type.Value || p.Now != q.Now || p.All.size() != q.All.size()) {
      return false;
    }
    for (std::size_t j = 0; j < p.All.size(); ++j) {
      if (p.All[j] != q.All[j]) return false;
    }
  }
  return true;
}

// The listing read where it lies, in a padded text the caller keeps.
util::Status CheckListingInPlace(const model::PaddedText& text, const util::Result<model::Proxies>& copied) {
  const std::string_view input = text.View();
  auto in_place = model::DecodeProxies(text);
  if (in_place.has_value() != copied.has_value()) {
    return Violation("the listing read in place decodes otherwise than copied", input);
  }
  // The verdicts are known to be equal by now, so a failure of `copied` means that `in_place`
  // holds an error too, and past this branch both hold a listing.
  if (!copied) {
    if (in_place.error().message != copied.error().message) {
      return Violation("the listing read in place fails otherwise than copied: " + in_place.error().message, input);
    }
    return {};
  }
  if (!SameListing(*in_place, *copied)) return Violation("the listing read in place differs from the copied one", input);
  return {};
}

}  // namespace

// Sets three decodings against each other: that of the input, that of the input with an unfinished
// line behind it, and that of the record encoded again. For a refused input only the message is
// checked.
util::Status CheckDecodeConfig(std::string_view input) {
  auto config = model::DecodeConfig(input);
  if (!config) return CheckError(config.error());
  auto followed = model::DecodeConfig(std::string(input) + std::string(kNextLine));
  if (!followed || !SameConfig(*config, *followed)) return Violation("a line behind the configuration changes it", input);
  // A configuration may come without a mode, and then there is no text form to check.
  if (config->Mode) {
    const std::string_view mode = model::String(*config->Mode);
    if (mode != "global" && mode != "rule" && mode != "direct") {
      return Violation("a decoded mode has no text form", mode);
    }
  }
  // The encoded text is not compared with the input, which may space or order its keys
  // differently; it is the values that must survive.
  const std::string body = model::EncodeConfig(*config);
  auto again = model::DecodeConfig(body);
  if (!again) return Violation("an encoded configuration does not decode: " + again.error().message, body);
  if (!SameConfig(*config, *again)) return Violation("an encoded configuration reads back otherwise", body);
  return {};
}

// Runs the input through the copying decoder, the in-place decoder and the check that keeps
// nothing. All three must give the same verdict, with the same message on failure, before the
// contents of an accepted listing are examined.
util::Status CheckDecodeProxies(std::string_view input) {
  auto proxies = model::DecodeProxies(input);
  const model::PaddedText padded = model::PaddedText::Copy(input);
  // Comes before the test of `proxies` so that refused inputs are compared as well.
  if (util::Status status = CheckListingInPlace(padded, proxies); !status) return status;
  // The connection check reads the listing without keeping it: same verdict.
  util::Status checked = model::CheckProxies(padded);
  // Both errors are read only when both calls failed: the first comparison has then shown the
  // verdicts equal, and !checked guards the second.
  if (checked.has_value() != proxies.has_value() ||
      (!checked && checked.error().message != proxies.error().message)) {
    return Violation("the listing check disagrees with the decoding", input);
  }
  if (!proxies) return CheckError(proxies.error());
  auto followed = model::DecodeProxies(std::string(input) + std::string(kNextLine));
  if (!followed || !SameListing(*followed, *proxies)) {
    return Violation("a line behind the listing changes it", input);
  }
  const auto& map = proxies->Proxies;
  std::set<std::string_view> names;
  for (const auto& [name, proxy] : map.Entries()) {
    if (!names.insert(name).second) return Violation("the listing holds a name twice", name);
    // Compares addresses, not contents: the lookup must land on this very entry, and an equal one
    // elsewhere would not do.
    if (map.Find(name) != &proxy) return Violation("a listed name is not found as itself", name);
    // The gaps 3, 7 and 8 are refused like a number below 0 or above 12. A kind newly accepted by
    // the decoder fails here until it is listed.
    static constexpr std::int32_t kKnown[] = {0, 1, 2, 4, 5, 6, 9, 10, 11, 12};
    if (std::find(std::begin(kKnown), std::end(kKnown), proxy.Type.Value) == std::end(kKnown)) {
      return Violation("an entry has a kind outside the adapter table", name);
    }
    for (const std::string_view member : proxy.All) {
      // A member is checked by its name alone, whether or not the listing has an entry under that
      // name.
      if (util::Status status = CheckRowDisplay(model::ProxyName{.Name = std::string(member), .ExtraInfo = {}}); !status) return status;
    }
  }
  // Each name went into the set once, so its size is the number of entries walked, and the map's
  // own count must agree.
  if (map.size() != names.size()) return Violation("the listing's size is not its number of names", "");
  return {};
}

util::Status CheckDecodeLatency(std::string_view input) {
  auto latency = model::DecodeLatency(input);
  if (!latency) return CheckError(latency.error());
  auto followed = model::DecodeLatency(std::string(input) + std::string(kNextLine));
  if (!followed || followed->Delay.Text != latency->Delay.Text) {
    return Violation("a line behind the latency answer changes it", input);
  }
  // An empty text has to leave here, since CheckLatencyText would call it malformed.
  if (latency->Delay.Text.empty()) return {};  // no "delay" key
  return CheckLatencyText(latency->Delay.Text);
}

util::Status CheckDecodeTraffic(std::string_view input) {
  auto traffic = model::DecodeTraffic(input);
  if (!traffic) return CheckError(traffic.error());
  auto followed = model::DecodeTraffic(std::string(input) + std::string(kNextLine));
  if (!followed || followed->Up.Text != traffic->Up.Text || followed->Down.Text != traffic->Down.Text) {
    return Violation("a line behind the traffic sample changes it", input);
  }
  for (const std::string& text : {traffic->Up.Text, traffic->Down.Text}) {
    // Goes on to the other text instead of returning, so a sample with one key missing still has
    // the other checked.
    if (text.empty()) continue;  // the key was missing
    if (util::Status status = CheckBytesText(text); !status) return status;
  }
  return {};
}

// The payload is only held against its second decoding; the level must also have a name.
util::Status CheckDecodeLog(std::string_view input) {
  auto log = model::DecodeLog(input);
  if (!log) return CheckError(log.error());
  auto followed = model::DecodeLog(std::string(input) + std::string(kNextLine));
  if (!followed || followed->Type != log->Type || followed->Payload != log->Payload) {
    return Violation("a line behind the log line changes it", input);
  }
  if (model::String(log->Type) == "unknown") {
    // Reports the level's number, because its name would read just "unknown".
    return Violation("a decoded log line has a level without a name", std::to_string(log->Type));
  }
  return {};
}

}  // namespace fuzz
