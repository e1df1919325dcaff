#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace tui {

/// Where key bytes come from: the terminal, a pipe, or a test's script.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Waits for the next byte. Fails with "EOF" at the end of the input, or
  /// with the input's own error.
  [[nodiscard]] virtual util::Result<std::uint8_t> Next() = 0;
  /// Whether Next would return (a byte or the end) within `wait`.
  [[nodiscard]] virtual bool Ready(std::chrono::milliseconds wait) = 0;
  /// What ended a wait for a byte.
  enum class Awaited { Byte, Resize, Resume };
  /// Waits until Next would return (Byte), or until the widget is to draw
  /// again: the terminal's window changed its size, or the program was
  /// continued after a stop. Sources without a window never see either.
  [[nodiscard]] virtual Awaited AwaitByte() { return Awaited::Byte; }
};

/// A scripted byte source for tests: the chunks arrive one after the other
/// with a pause between them longer than any wait for a following byte.
class ScriptedBytes : public ByteSource {
 public:
  explicit ScriptedBytes(std::vector<std::string> chunks);
  util::Result<std::uint8_t> Next() override;
  bool Ready(std::chrono::milliseconds wait) override;

 private:
  std::vector<std::string> chunks_;
  std::size_t chunk_ = 0;
  std::size_t offset_ = 0;
};

/// One key press, decoded from the bytes the terminal sends.
struct Key {
  enum class Kind {
    Rune, Up, Down, Left, Right, Home, End, Delete, PageUp, PageDown, Escape, Unknown,
    Resize,  // no key: the window changed its size
    Resume,  // no key: continued after a stop, below what the shell wrote
  };
  Kind Type = Kind::Rune;
  char32_t Rune = 0;  // for Kind::Rune: the character, control characters included

  bool operator==(const Key&) const = default;
};

/// Turns bytes into keys: UTF-8 characters, arrows, Home and End (both
/// "ESC [ x" and "ESC O x", and Home and End also as "ESC [ 1 ~" and
/// "ESC [ 4 ~"), Delete ("ESC [ 3 ~"), Page Up and Page Down ("ESC [ 5 ~",
/// "ESC [ 6 ~"), other escape sequences as Unknown. A lone ESC, or an ESC
/// whose follow-up is no well-formed sequence, is an Escape key and the
/// bytes after it are read again as keys of their own.
class KeyReader {
 public:
  /// How long a byte that completes a sequence may lag behind its start.
  static constexpr std::chrono::milliseconds kSequenceWait{100};

  explicit KeyReader(ByteSource& source) : source_(source) {}

  [[nodiscard]] util::Result<Key> Next();

  /// Whether the next key, or the end of the input, is here already, so
  /// that Next returns it without waiting: keys that came together, as a
  /// paste's do.
  [[nodiscard]] bool Pending();

 private:
  util::Result<std::uint8_t> take();
  std::optional<std::uint8_t> follow();
  void giveBack(const std::string& bytes);
  Key escape();
  Key multiByte(std::uint8_t lead);

  ByteSource& source_;
  std::deque<std::uint8_t> back_;
  // A failure met while looking ahead; reported once the bytes before it are used up.
  std::optional<util::Error> failure_;
};

}  // namespace tui
