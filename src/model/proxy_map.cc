// The listing's index: entries in the daemon's order, found by name through
// open addressing over their positions.

#include <functional>

#include "model/type.h"

namespace model {
namespace {

// Whether `slots` slots hold `count` positions at most three quarters
// full: the tags keep linear probing short at that load, and a listing's
// index takes half the room it would at half full.
bool Roomy(std::size_t slots, std::size_t count) { return count * 4 <= slots * 3; }

}  // namespace

std::size_t ProxyMap::SlotOf(std::string_view name, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& at = slots_[slot];
    if (at.position == kEmpty || (at.tag == tag && entries_[at.position].first == name)) return slot;
  }
}

ProxyMap ProxyMap::FromEntries(std::vector<Entry> entries, std::shared_ptr<const ListingText> text,
                               std::span<const std::size_t> hashes) {
  ProxyMap map;
  map.entries_ = std::move(entries);
  map.text_ = std::move(text);
  map.Reindex(0, hashes);
  return map;
}

const Proxy* ProxyMap::Find(std::string_view name) const {
  if (slots_.empty()) return nullptr;
  const std::uint32_t position = slots_[SlotOf(name, HashOf(name))].position;
  return position == kEmpty ? nullptr : &entries_[position].second;
}

void ProxyMap::Put(std::string_view name, Proxy proxy) {
  if (!Roomy(slots_.size(), entries_.size() + 1)) Reindex(entries_.size() + 1);
  const std::size_t hash = HashOf(name);
  Slot& slot = slots_[SlotOf(name, hash)];
  if (slot.position != kEmpty) {
    entries_[slot.position].second = std::move(proxy);
    return;
  }
  slot = {static_cast<std::uint32_t>(entries_.size()), static_cast<std::uint32_t>(hash)};
  entries_.emplace_back(name, std::move(proxy));
}

void ProxyMap::Reserve(std::size_t count) {
  entries_.reserve(count);
  if (!Roomy(slots_.size(), count)) Reindex(count);
}

void ProxyMap::Reindex(std::size_t count, std::span<const std::size_t> hashes) {
  if (hashes.size() != entries_.size()) hashes = {};
  std::size_t slots = 16;
  while (!Roomy(slots, count) || !Roomy(slots, entries_.size())) slots *= 2;
  slots_.assign(slots, {kEmpty, 0});
  // One tight pass, so that the processor overlaps the cache misses of the
  // scattered slots.
  std::size_t kept = 0;
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    const std::size_t hash = hashes.empty() ? HashOf(entries_[position].first) : hashes[position];
    Slot& slot = slots_[SlotOf(entries_[position].first, hash)];
    if (slot.position != kEmpty) {
      entries_[slot.position].second = std::move(entries_[position].second);
      continue;
    }
    if (kept != position) entries_[kept] = std::move(entries_[position]);
    slot = {static_cast<std::uint32_t>(kept), static_cast<std::uint32_t>(hash)};
    ++kept;
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
}

}  // namespace model
