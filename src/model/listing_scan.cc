// A recursive descent over the bytes that gives up at the first one it is
// not sure of. The padding past the text is zeroed, and a zero byte is
// valid nowhere in JSON, so the scan reads on without watching for the end
// until the listing's object has closed. A big listing is split at what
// look like entries' keys and its pieces scanned at once; a piece counts
// only when the scan before it reaches its start as an entry's key, so the
// pieces together read exactly as one scan would. The decoding's scan keeps
// each piece's entries as it passes them, and the pieces' entries joined in
// the order the scans met them are the listing's.

#include "model/listing_scan.h"

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "model/letter_case.h"
#include "util/ascii.h"
#include "util/json_bytes.h"
#include "util/json_string.h"
#include "util/malloc_policy.h"

namespace model {
namespace {

// Deeper texts are left to the reading, whose own limit lies far beyond.
constexpr int kMaxDepth = 64;

// A big listing is scanned in pieces of at least this size, each on a
// thread of its own.
constexpr std::size_t kPieceBytes = 512 * 1024;
constexpr std::size_t kMaxPieces = 4;

// Room for an entry per this many bytes of a piece up front (the daemon
// writes about 170, an entry with no history about 100): a big block's
// pages are taken only as they are filled, and growing would copy the
// entries and fault in fresh pages.
constexpr std::size_t kBytesPerEntry = 64;

// Room for at least this many items in the lists a scan keeps only while
// it runs (the names' hashes, a group's members before they are copied at
// their count): a big block of its own, which leaves nothing behind in
// the thread's heap once freed, as a list grown from small blocks or
// one smaller than that would.
template <class Item>
constexpr std::size_t kScratchItems = util::kBigBlockBytes / sizeof(Item);
// And room for a group's members per this many bytes of a piece (a name
// with its quotes and comma takes more), so that the biggest group's list
// is not grown and copied on the way.
constexpr std::size_t kBytesPerMember = 16;

constexpr std::uint64_t kEach = 0x0101010101010101, kHigh = 0x8080808080808080;

// The high bit of each zero byte of `word`; exact for the lowest one, the
// only one the scan asks for (a borrow may mark bytes above it).
constexpr std::uint64_t ZeroBytes(std::uint64_t word) { return (word - kEach) & ~word & kHigh; }

// The bytes that end a run of a string's plain characters: a quote, a
// backslash, or a control character, which JSON writes only as an escape.
constexpr std::uint64_t StringStops(std::uint64_t word) {
  return ZeroBytes(word ^ (kEach * '"')) | ZeroBytes(word ^ (kEach * '\\')) | ((word - kEach * 0x20) & ~word & kHigh);
}

// The first quote, backslash or control character at or after `at`.
#if (defined(__SSE2__) || defined(__ARM_NEON)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Sixteen bytes at once where the processor has vectors of them, written
// in the compiler's portable vector types: each lane that ends a run turns
// to all ones.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

const char* RunEnd(const char* at) {
  for (;; at += sizeof(Bytes16)) {
    Bytes16 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    const Bytes16 stops = (bytes == '"') | (bytes == '\\') | (bytes < 0x20);
#if defined(__SSE2__)
    // A bit a lane, gathered in one instruction.
    __m128i lanes;
    std::memcpy(&lanes, &stops, sizeof lanes);
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(lanes))) return at + std::countr_zero(mask);
#else
    std::uint64_t low, high;
    std::memcpy(&low, &stops, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&stops) + sizeof low, sizeof high);
    if (low != 0) return at + std::countr_zero(low) / 8;
    if (high != 0) return at + sizeof low + std::countr_zero(high) / 8;
#endif
  }
}
#else
// Eight bytes at a time.
const char* RunEnd(const char* at) {
  for (;; at += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    if (const std::uint64_t stops = StringStops(word)) return at + std::countr_zero(stops) / 8;
  }
}
#endif

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return util::HexDigitValue(c) >= 0; }

// What a piece's decoding scan keeps: the entries it passed since the
// last "proxies" key it met, if it met one.
struct Kept {
  std::vector<ProxyMap::Entry> entries;
  std::vector<std::size_t> hashes;  // of the entries' names, one each
  std::deque<std::string> unescaped;
  bool restarted = false;  // the entries of the pieces before are replaced
};

// One scan, from the start of the text or from an entry's key that a
// piece starts at. `starts` are the later pieces' starts, ascending, each
// the quote of an entry's key; the scan stops where it meets one of them
// as the next key of a "proxies" object (and it is at that point that the
// listing's reading would be there too). With `kept` the scan also keeps
// the entries, read as the listing's reading reads them.
template <bool kKeep>
class Scan {
 public:
  Scan(std::string_view text, const char* at, std::span<const char* const> starts, Kept* kept = nullptr)
      : at_(at), end_(text.data() + text.size()), starts_(starts), kept_(kept) {
    if constexpr (kKeep) {
      const char* const piece_end = starts.empty() ? end_ : starts.front();
      names_.reserve(std::max(static_cast<std::size_t>(piece_end - at) / kBytesPerMember,
                              kScratchItems<std::string_view>));
    }
  }

  /// The listing from its first byte.
  bool Listing() {
    SkipSpace();
    if (*at_ != '{') return false;  // null reads as an empty listing, but the daemon never sends it
    ++at_;
    SkipSpace();
    if (Take('}')) return AtEnd();
    return RootMember() && RootRest();
  }

  /// The listing from an entry's key of a "proxies" object on.
  bool ListingFromEntry() { return EntriesFrom() && RootRest(); }

  /// The piece whose start the scan met, as an index into `starts`; or
  /// nothing when it went on to the end.
  std::optional<std::size_t> Met() const { return met_; }

 private:
  const char* at_;
  const char* const end_;
  std::span<const char* const> starts_;
  std::size_t next_start_ = 0;
  std::optional<std::size_t> met_;
  std::string unescaped_;
  Kept* const kept_;
  Proxy scratch_;  // what the check reads entries into: only names, kept nowhere
  std::vector<std::string_view> names_;

  bool AtEnd() {
    SkipSpace();
    return at_ == end_;
  }

  // A member of the root object, from its key to the end of its value.
  bool RootMember() {
    std::string_view key;
    bool escaped;
    if (!Key(key, escaped)) return false;
    if (!KeyIs(Unescaped(key, escaped), "proxies")) return Value(1);
    if constexpr (kKeep) {
      kept_->entries.clear();  // a later "proxies" replaces an earlier one
      kept_->hashes.clear();
      kept_->restarted = true;
    }
    return Entries();
  }

  // The root object after one of its values: its other members and its
  // end, or nothing more once the scan met a piece's start.
  bool RootRest() {
    for (;;) {
      if (met_) return true;
      SkipSpace();
      if (!Take(',')) return Take('}') && AtEnd();
      SkipSpace();
      if (!RootMember()) return false;
    }
  }

  // Whether the scan, at an entry's key, stands at a piece's start.
  bool MeetsAStart() {
    while (next_start_ < starts_.size() && starts_[next_start_] < at_) ++next_start_;
    if (next_start_ == starts_.size() || starts_[next_start_] != at_) return false;
    met_ = next_start_;
    return true;
  }

  // The key at the scan and its colon, passed.
  bool Key(std::string_view& key, bool& escaped) {
    if (*at_ != '"' || !String(key, escaped)) return false;
    SkipSpace();
    if (!Take(':')) return false;
    SkipSpace();
    return true;
  }

  void SkipSpace() {
    if (static_cast<unsigned char>(*at_) > ' ') return;  // the daemon writes none
    while (util::IsJsonSpace(*at_)) ++at_;
  }

  bool Take(char c) {
    if (*at_ != c) return false;
    ++at_;
    return true;
  }

  // Of a size known as it is compiled, so that the comparison is a few
  // instructions rather than a call.
  template <std::size_t kSize>
  bool Word(const char (&word)[kSize]) {
    if (std::memcmp(at_, word, kSize - 1) != 0) return false;
    at_ += kSize - 1;
    return true;
  }

  // The string that opens at the scan, passed: `inside` between its quotes,
  // escapes as written; `escaped` tells whether it holds any.
  bool String(std::string_view& inside, bool& escaped) {
    const char* const start = at_ + 1;
    at_ = RunEnd(start);
    escaped = *at_ == '\\';
    if (escaped && !PassEscapes()) return false;
    if (*at_ != '"') return false;  // a control character
    inside = std::string_view(start, static_cast<std::size_t>(at_ - start));
    ++at_;
    return true;
  }

  bool String() {
    std::string_view inside;
    bool escaped;
    return String(inside, escaped);
  }

  // From a backslash inside a string to the next byte that is neither
  // part of an escape nor a plain character. Apart, as few strings hold one.
  [[gnu::noinline]] bool PassEscapes() {
    while (*at_ == '\\') {
      if (!Escape()) return false;
      at_ = RunEnd(at_);
    }
    return true;
  }

  // The escape at the scan, passed; the forms util::EscapesAreValid allows.
  bool Escape() {
    switch (at_[1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        at_ += 2;
        return true;
      case 'u':
        if (!IsHexDigit(at_[2]) || !IsHexDigit(at_[3]) || !IsHexDigit(at_[4]) || !IsHexDigit(at_[5])) return false;
        at_ += 6;
        return true;
      default: return false;
    }
  }

  // A key as the listing's fields match it: unescaped when written so.
  std::string_view Unescaped(std::string_view key, bool escaped) {
    if (!escaped) return key;
    unescaped_.clear();
    // The escapes were checked as the key was passed.
    (void)util::AppendUnescaped(key, unescaped_);
    return unescaped_;
  }

  // A kept name: the string's inside where it lies, or unescaped into the
  // piece's store.
  bool Keep(std::string_view inside, bool escaped, std::string_view& out) {
    if (!escaped) {
      out = inside;
      return true;
    }
    std::string& unescaped = kept_->unescaped.emplace_back();
    if (!util::AppendUnescaped(inside, unescaped)) return false;
    out = unescaped;
    return true;
  }

  // The string at the scan, passed, and kept into `out`.
  bool KeptString(std::string_view& out) {
    std::string_view inside;
    bool escaped;
    return String(inside, escaped) && Keep(inside, escaped, out);
  }

  bool Digits() {
    const char* const start = at_;
    while (IsDigit(*at_)) ++at_;
    return at_ != start;
  }

  bool Number() {
    (void)Take('-');
    if (!Take('0') && !Digits()) return false;
    if (Take('.') && !Digits()) return false;
    if (*at_ == 'e' || *at_ == 'E') {
      ++at_;
      if (*at_ == '+' || *at_ == '-') ++at_;
      if (!Digits()) return false;
    }
    return true;
  }

  // The items of the object or array that opens at the scan, up to
  // `close`, each through `item()` with the scan at its first byte.
  template <class Item>
  bool Items(char close, Item&& item) {
    ++at_;
    SkipSpace();
    if (Take(close)) return true;
    for (;;) {
      if (!item()) return false;
      SkipSpace();
      if (!Take(',')) return Take(close);
      SkipSpace();
    }
  }

  // The members of an object, each value through `visit(key, escaped)`.
  template <class Visit>
  bool Members(Visit&& visit) {
    return Items('}', [&] {
      std::string_view key;
      bool escaped;
      return Key(key, escaped) && visit(key, escaped);
    });
  }

  template <class Visit>
  bool Elements(Visit&& visit) { return Items(']', visit); }

  // Any value, as a skipped one is checked.
  bool Value(int depth) {
    switch (*at_) {
      case '"': return String();
      case '{':
        return depth < kMaxDepth && Members([this, depth](std::string_view, bool) { return Value(depth + 1); });
      case '[': return depth < kMaxDepth && Elements([this, depth] { return Value(depth + 1); });
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return Number();
    }
  }

  // A name, or null, which leaves `out` as it was.
  bool NameOrNull(std::string_view& out) {
    if (*at_ != '"') return Word("null");
    if constexpr (kKeep) return KeptString(out);
    return String();
  }

  // A later "all" replaces an earlier one; null empties the list, and a
  // null member is an empty name. The names gather in a list kept for the
  // scan and are copied at their count: the member lists are held as long
  // as the listing, and growing each would leave blocks behind. A list as
  // big as a block of its own takes the scan's list instead, whose unused
  // room holds no pages, and the scan reserves another: a copy would fault
  // in as many fresh pages again.
  bool Names(std::vector<std::string_view>& out) {
    out.clear();
    if (*at_ != '[') return Word("null");
    names_.clear();
    const bool read = Elements([&] {
      std::string_view name;
      if (!NameOrNull(name)) return false;
      if constexpr (kKeep) names_.push_back(name);
      return true;
    });
    if constexpr (kKeep) {
      if (names_.size() < kScratchItems<std::string_view>) {
        out.assign(names_.begin(), names_.end());
      } else {
        const std::size_t room = names_.capacity();
        out.swap(names_);
        std::vector<std::string_view>().swap(names_);
        names_.reserve(room);
      }
    }
    return read;
  }

  // The entry at the scan into `proxy` (a scratch record when nothing is
  // kept).
  bool Entry(Proxy& proxy) {
    if (*at_ != '{') return Word("null");
    return Members([&](std::string_view key, bool escaped) {
      const std::string_view field = Unescaped(key, escaped);
      if (PlainKeyIs(field, "all")) return Names(proxy.All);
      if (PlainKeyIs(field, "now")) return NameOrNull(proxy.Now);
      // "type" too: any token is a kind, if perhaps no known one.
      if (!kKeep || !PlainKeyIs(field, "type")) return Value(3);
      const char* const start = at_;
      if (!Value(3)) return false;
      // The token as written: a string with its quotes, or only the
      // bracket that opens an object or array.
      const bool open = *start == '{' || *start == '[';
      proxy.Type.UnmarshalJSON(std::string_view(start, open ? 1 : static_cast<std::size_t>(at_ - start)));
      return true;
    });
  }

  bool Entries() {
    if (*at_ != '{') return Word("null");
    ++at_;
    SkipSpace();
    return Take('}') || EntriesFrom();
  }

  // A "proxies" object from the key of one of its entries to its end, or
  // to a piece's start.
  bool EntriesFrom() {
    for (;;) {
      if (next_start_ < starts_.size() && at_ >= starts_[next_start_] && MeetsAStart()) return true;
      std::string_view key;
      bool escaped;
      if (!Key(key, escaped)) return false;
      if constexpr (kKeep) {
        std::string_view name;
        if (!Keep(key, escaped, name)) return false;
        // Hashed here, on the piece's thread, while its bytes are at hand.
        kept_->hashes.push_back(ProxyMap::HashOf(name));
        if (!Entry(kept_->entries.emplace_back(name, Proxy()).second)) return false;
      } else {
        if (!Entry(scratch_)) return false;
      }
      SkipSpace();
      if (!Take(',')) return Take('}');
      SkipSpace();
    }
  }
};

// The outcome of scanning one piece.
struct Piece {
  bool utf8 = false;
  bool read = false;
  // The piece where the scan met the next start; none when it read on to
  // the end of the text.
  std::optional<std::size_t> next;
  Kept kept;
  std::atomic<bool> done = false;  // its scan has ended
};

// Where a piece might start at or after `from`: the key of an entry that
// follows another, as the daemon writes them (`},"name":{`). A wrong guess
// costs only time: no scan meets it, so the piece before reads on past it.
const char* EntryKeyAfter(std::string_view text, std::size_t from) {
  static constexpr std::string_view kBetween = "},\"";
  for (std::size_t at = text.find(kBetween, from); at != std::string_view::npos;
       at = text.find(kBetween, at + 1)) {
    const char* const key = text.data() + at + 2;
    const char* close = RunEnd(key + 1);
    while (*close == '\\') close = RunEnd(close + 2);
    if (close[0] == '"' && close[1] == ':' && close[2] == '{') return key;
  }
  return nullptr;
}

// The starts of the pieces after the first, ascending: one piece for a
// text of usual size, a few on as many threads for a big listing.
std::vector<const char*> PieceStarts(std::string_view text) {
  std::vector<const char*> starts;
  // Asking for the cores reads a file; a text of one piece needs no answer.
  if (text.size() / kPieceBytes < 2) return starts;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t count = std::min({kMaxPieces, cores, text.size() / kPieceBytes});
  for (std::size_t i = 1; i < count; ++i) {
    const std::size_t from = std::max(text.size() * i / count,
                                      starts.empty() ? 0 : static_cast<std::size_t>(starts.back() - text.data()) + 1);
    const char* const start = EntryKeyAfter(text, from);
    if (start == nullptr) break;
    starts.push_back(start);
  }
  return starts;
}

// Scans `bytes` in its pieces, at once on threads for a big listing, and
// hands `take` each piece that the listing reads through, in order, on
// this thread: followed from the first by where each scan met the next,
// each as soon as its scan has ended, while the later ones may still run.
// False when the pieces do not read as one listing.
template <bool kKeep, class Take>
bool ScanPieces(std::string_view bytes, Take&& take) {
  std::vector<const char*> starts = PieceStarts(bytes);
  std::vector<Piece> pieces(starts.size() + 1);
  const auto scan = [&](std::size_t i) {
    const char* from = i == 0 ? bytes.data() : starts[i - 1];
    const char* to = i < starts.size() ? starts[i] : bytes.data() + bytes.size();
    Piece& piece = pieces[i];
    // Only in strings may bytes beyond ASCII stand, which the scan takes
    // as they come; and every piece starts at a quote.
    piece.utf8 = simdjson::validate_utf8(from, static_cast<std::size_t>(to - from));
    if (!piece.utf8) return;  // the listing is for the reading
    // The first piece's entries make room for the listing's, which join
    // them there.
    if constexpr (kKeep) {
      const std::size_t room = i == 0 ? bytes.size() : static_cast<std::size_t>(to - from);
      piece.kept.entries.reserve(room / kBytesPerEntry);
      piece.kept.hashes.reserve(std::max(room / kBytesPerEntry, kScratchItems<std::size_t>));
    }
    Scan<kKeep> reading(bytes, from, std::span(starts).subspan(i), &piece.kept);
    piece.read = i == 0 ? reading.Listing() : reading.ListingFromEntry();
    if (reading.Met()) piece.next = i + 1 + *reading.Met();
  };
  // Each thread, this one too, scans the next piece that none has taken,
  // so that a helper the machine is slow to start leaves its piece to
  // another rather than holding the listing up.
  std::atomic<std::size_t> untaken = 0;
  const auto scan_next = [&] {
    const std::size_t i = untaken.fetch_add(1);
    if (i >= pieces.size()) return false;
    scan(i);
    pieces[i].done.store(true, std::memory_order_release);
    pieces[i].done.notify_one();
    return true;
  };
  // Declared after what they use, so that on any way out the threads end
  // first; they take no more pieces once asked to stop.
  std::vector<std::jthread> helpers;
  helpers.reserve(pieces.size() - 1);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    try {
      helpers.emplace_back([&](std::stop_token stop) {
        while (!stop.stop_requested() && scan_next()) {
        }
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others take their pieces
    }
  }
  std::size_t next = 0;  // the next piece the listing reads through
  for (std::size_t i = 0; i < pieces.size();) {
    if (!pieces[i].done.load(std::memory_order_acquire)) {
      if (!scan_next()) pieces[i].done.wait(false, std::memory_order_acquire);
      continue;
    }
    // Every piece's bytes count, whichever scan passed them.
    if (!pieces[i].utf8) return false;
    if (i == next) {
      if (!pieces[i].read) return false;
      take(pieces[i]);
      next = pieces[i].next.value_or(pieces.size());
    }
    ++i;
  }
  return true;
}

}  // namespace

bool ListingScansClean(const PaddedText& text) {
  return ScanPieces<false>(text.View(), [](const Piece&) {});
}

std::optional<ScannedListing> ScanListing(const PaddedText& text) {
  ScannedListing listing;
  const bool whole = ScanPieces<true>(text.View(), [&](Piece& piece) {
    Kept& kept = piece.kept;
    // The entries from the last piece that met a "proxies" key on.
    if (kept.restarted) {
      listing.Entries.clear();
      listing.Hashes.clear();
    }
    if (listing.Entries.capacity() == 0) {
      // The first piece's, with room for the listing's entries.
      listing.Entries = std::move(kept.entries);
      listing.Hashes = std::move(kept.hashes);
    } else {
      std::move(kept.entries.begin(), kept.entries.end(), std::back_inserter(listing.Entries));
      listing.Hashes.insert(listing.Hashes.end(), kept.hashes.begin(), kept.hashes.end());
    }
    std::vector<ProxyMap::Entry>().swap(kept.entries);
    std::vector<std::size_t>().swap(kept.hashes);
    // Moving a store keeps its strings where they are.
    if (!kept.unescaped.empty()) listing.Unescaped.push_back(std::move(kept.unescaped));
  });
  if (!whole) return std::nullopt;
  return listing;
}

}  // namespace model
