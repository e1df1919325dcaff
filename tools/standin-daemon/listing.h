#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

/// One proxy or group the daemon knows, as the proxies listing shows it.
struct Entry {
  std::string name;
  std::string type;              // the adapter name: "Selector", "Shadowsocks", ...
  std::vector<std::string> all;  // members, for groups
  std::string now;               // current member, for groups
  bool IsGroup() const { return !all.empty() || !now.empty(); }
};

/// What a member change came to, as an HTTP answer.
struct Answer {
  int status = 204;
  std::string body;
};

/// The daemon's proxies and groups, with the current member of each group.
/// Shared by every connection's thread.
class Listing {
 public:
  explicit Listing(std::vector<Entry> entries);

  /// The answer body of GET /proxies.
  std::string ProxiesJson() const;
  /// The answer body of GET /proxies/<name>, if there is such an entry.
  std::optional<std::string> EntryJson(const std::string& name) const;
  /// PUT /proxies/<group> with the member `member`.
  Answer Select(const std::string& group, const std::string& member);
  bool Has(const std::string& name) const;
  std::size_t size() const { return entries_.size(); }

 private:
  static void AppendEntry(std::string& out, const Entry& entry);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> index_;
};

/// A small realistic setup: selector groups (some nested, some with spaces,
/// slashes and emoji in their names), a URLTest, a Fallback, a LoadBalance,
/// single proxies of several kinds, DIRECT, REJECT and GLOBAL.
std::vector<Entry> DefaultEntries();

/// `count` single proxies spread over region groups, one group holding all
/// of them, a "Proxy" selector over the groups, DIRECT, REJECT and GLOBAL.
std::vector<Entry> GeneratedEntries(std::size_t count);

}  // namespace standin
