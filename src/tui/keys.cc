/*
 * Decodes a stream of terminal bytes into keys, one per call of KeyReader::Next. The first byte
 * picks the path: ESC goes to escape, ASCII becomes a Rune at once, and anything higher goes to
 * multiByte. Both helpers look ahead with follow and return bytes that do not belong to their key
 * to back_, which is read before the source. A failure met in that lookahead waits in failure_
 * until back_ is empty. ScriptedBytes replays fixed chunks as such a source, with pauses between
 * them.
 */
#include "tui/keys.h"

#include <string_view>

#include <utf8.h>

#include "util/signals.h"

namespace tui {
namespace {

constexpr std::uint8_t kEsc = 0x1b;
// Longest escape sequence taken as one key; real ones are far shorter.
constexpr std::size_t kMaxSequence = 32;

bool IsParameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3f; }
bool IsIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2f; }
bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7e; }

// Shared by "ESC [ x" and "ESC O x". A final byte without a case still uses up its sequence and
// gives one Unknown key.
Key Arrow(std::uint8_t final) {
  switch (final) {
    case 'A': return Key{Key::Kind::Up};
    case 'B': return Key{Key::Kind::Down};
    case 'C': return Key{Key::Kind::Right};
    case 'D': return Key{Key::Kind::Left};
    case 'H': return Key{Key::Kind::Home};
    case 'F': return Key{Key::Kind::End};
    default: return Key{Key::Kind::Unknown};
  }
}

// The editing keys sent as "ESC [ n ~", by the number n.
Key Tilde(std::string_view number) {
  if (number == "1") return Key{Key::Kind::Home};
  if (number == "3") return Key{Key::Kind::Delete};
  if (number == "4") return Key{Key::Kind::End};
  if (number == "5") return Key{Key::Kind::PageUp};
  if (number == "6") return Key{Key::Kind::PageDown};
  return Key{Key::Kind::Unknown};
}

// Length of the UTF-8 sequence a lead byte opens; 0 for no valid lead byte.
std::size_t SequenceLength(std::uint8_t lead) {
  // 0xc0, 0xc1 and bytes from 0xf5 up never occur in valid UTF-8; a continuation byte (0x80 to
  // 0xbf) cannot open a sequence either.
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

}  // namespace

ScriptedBytes::ScriptedBytes(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}

util::Result<std::uint8_t> ScriptedBytes::Next() {
  // A loop, not a single step, so that empty chunks are passed over too.
  while (chunk_ < chunks_.size() && offset_ == chunks_[chunk_].size()) {
    ++chunk_;
    offset_ = 0;
  }
  if (chunk_ == chunks_.size()) {
    return util::Fail(std::string(util::kEndOfInput));
  }
  return static_cast<std::uint8_t>(chunks_[chunk_][offset_++]);
}

// Moving to the next chunk uses up the pause, so one call answers false and the next, on a chunk
// with bytes, true. After the last chunk the answer is true, since Next then fails without
// waiting.
bool ScriptedBytes::Ready(std::chrono::milliseconds) {
  if (chunk_ < chunks_.size() && offset_ == chunks_[chunk_].size()) {
    // The pause between two chunks outlasts the wait.
    ++chunk_;
    offset_ = 0;
    return chunk_ == chunks_.size();
  }
  return true;
}

util::Result<Key> KeyReader::Next() {
  // Waiting on the source while given-back bytes or a stored failure are at hand could block
  // although a key is already due.
  if (back_.empty() && !failure_) {
    switch (source_.AwaitByte()) {
      case ByteSource::Awaited::Byte: break;
      case ByteSource::Awaited::Resize: return Key{Key::Kind::Resize};
      case ByteSource::Awaited::Resume: return Key{Key::Kind::Resume};
    }
  }
  const std::uint8_t byte = TRY(take());
  if (byte == kEsc) {
    return escape();
  }
  if (byte < 0x80) {
    return Key{Key::Kind::Rune, byte};
  }
  return multiByte(byte);
}

bool KeyReader::Pending() {
  return !back_.empty() || failure_ || source_.Ready(std::chrono::milliseconds(0));
}

util::Result<std::uint8_t> KeyReader::take() {
  if (!back_.empty()) {
    std::uint8_t b = back_.front();
    back_.pop_front();
    return b;
  }
  if (failure_) {
    return std::unexpected(*failure_);
  }
  return source_.Next();
}

// Gives nothing both on a timeout and on a failure, so callers end the sequence the same way; the
// failure is kept for a later take.
std::optional<std::uint8_t> KeyReader::follow() {
  if (!back_.empty()) {
    std::uint8_t b = back_.front();
    back_.pop_front();
    return b;
  }
  if (failure_ || !source_.Ready(kSequenceWait)) {
    return std::nullopt;
  }
  auto b = source_.Next();
  if (!b) {
    failure_ = b.error();
    return std::nullopt;
  }
  return *b;
}

void KeyReader::giveBack(const std::string& bytes) {
  // Inserted at the front in their order, ahead of bytes still waiting, so the input is read again
  // as it came.
  back_.insert(back_.begin(), bytes.begin(), bytes.end());
}

Key KeyReader::escape() {
  auto intro = follow();
  if (!intro) {
    return Key{Key::Kind::Escape};
  }
  if (*intro == 'O') {
    auto final = follow();
    if (final && IsFinal(*final)) {
      return Arrow(*final);
    }
    std::string rest = "O";
    if (final) rest += static_cast<char>(*final);
    giveBack(rest);
    return Key{Key::Kind::Escape};
  }
  if (*intro != '[') {
    giveBack(std::string(1, static_cast<char>(*intro)));
    return Key{Key::Kind::Escape};
  }
  // Control sequence: parameter bytes, then intermediate bytes, then one final byte.
  std::string seen = "[";
  bool intermediates = false;
  // The count includes '[' but not ESC. At the limit without a final byte, everything after ESC is
  // given back.
  while (seen.size() < kMaxSequence) {
    auto b = follow();
    if (!b) break;
    seen += static_cast<char>(*b);
    if (IsFinal(*b)) {
      // "ESC [ A" leaves "[A", two bytes, hence no parameters. "ESC [ 3 ~" leaves "[3~", whose
      // middle "3" goes to Tilde.
      if (seen.size() == 2) return Arrow(*b);
      if (*b == '~' && !intermediates) return Tilde(std::string_view(seen).substr(1, seen.size() - 2));
      return Key{Key::Kind::Unknown};
    }
    if (IsIntermediate(*b)) {
      intermediates = true;
    } else if (!IsParameter(*b) || intermediates) {
      break;
    }
  }
  giveBack(seen);
  return Key{Key::Kind::Escape};
}

Key KeyReader::multiByte(std::uint8_t lead) {
  std::size_t length = SequenceLength(lead);
  if (length == 0) {
    return Key{Key::Kind::Unknown};
  }
  std::string bytes(1, static_cast<char>(lead));
  while (bytes.size() < length) {
    auto b = follow();
    if (!b) {
      return Key{Key::Kind::Unknown};
    }
    // The byte that breaks the sequence may start a key of its own: 0xe2 0x82 'A' gives Unknown,
    // then 'A'.
    if ((*b & 0xc0) != 0x80) {
      giveBack(std::string(1, static_cast<char>(*b)));
      return Key{Key::Kind::Unknown};
    }
    bytes += static_cast<char>(*b);
  }
  // Rejects overlong forms, surrogates and code points past U+10FFFF.
  if (!utf8::is_valid(bytes.begin(), bytes.end())) {
    return Key{Key::Kind::Unknown};
  }
  auto it = bytes.begin();
  // The unchecked decoder relies on the validation above.
  return Key{Key::Kind::Rune, utf8::unchecked::next(it)};
}

}  // namespace tui
