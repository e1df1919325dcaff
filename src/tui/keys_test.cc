/*
 * Checks the key decoder by feeding it scripted chunks of bytes and comparing the keys as lists of
 * words. Decode runs a reader until it fails and names each key; Names builds the expected list in
 * the same form, so a mismatch prints readably. A table covers well-formed, cut-short and
 * malformed input, and a separate test covers reading past the end.
 */
#include "tui/keys.h"

#include <gtest/gtest.h>

namespace {

using Kind = tui::Key::Kind;

tui::Key R(char32_t c) { return {Kind::Rune, c}; }
tui::Key K(Kind kind) { return {kind, 0}; }

// Gives a rune by its decimal code, so control characters such as 3 show up in a failure message.
std::string Name(const tui::Key& key) {
  switch (key.Type) {
    case Kind::Rune: return "rune " + std::to_string(static_cast<std::uint32_t>(key.Rune));
    case Kind::Up: return "up";
    case Kind::Down: return "down";
    case Kind::Left: return "left";
    case Kind::Right: return "right";
    case Kind::Home: return "home";
    case Kind::End: return "end";
    case Kind::Delete: return "delete";
    case Kind::PageUp: return "page up";
    case Kind::PageDown: return "page down";
    case Kind::Escape: return "escape";
    case Kind::Unknown: return "unknown";
    case Kind::Resize: return "resize";
    case Kind::Resume: return "resume";
  }
  return "?";
}

// Reads keys until the source fails; the failure's message ends the list.
std::vector<std::string> Decode(std::vector<std::string> chunks) {
  // Declared before the reader, which keeps a reference to it and so must not outlive it.
  tui::ScriptedBytes bytes(std::move(chunks));
  tui::KeyReader keys(bytes);
  std::vector<std::string> out;
  // Ends the test even if the reader never reports a failure, for example when given-back bytes
  // were decoded again and again.
  for (int guard = 0; guard < 100; ++guard) {
    auto key = keys.Next();
    if (!key) {
      out.push_back(key.error().message);
      break;
    }
    out.push_back(Name(*key));
  }
  return out;
}

std::vector<std::string> Names(std::initializer_list<tui::Key> keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(Name(k));
  // Decode ends its list with the failure's message, so each expected list must end with the end
  // of input too.
  out.push_back("EOF");
  return out;
}

TEST(KeyReader, DecodesBytesIntoKeys) {
  struct Case {
    const char* what;
    // A boundary between chunks acts as a pause: "\x1b[" and "k" in two chunks give Escape, '['
    // and 'k', since the sequence is not continued in time.
    std::vector<std::string> chunks;
    std::vector<std::string> keys;
  };
  // In the malformed CSI row, 0x03 is neither parameter, intermediate nor final, so "[1\x03" is
  // given back and read as three runes after the Escape. In the last row 0xff, 0xc0 and 0x80 open
  // no sequence, so each becomes one Unknown.
  const Case cases[] = {
      {"plain and control bytes", {"j\r\x03\x7f"}, Names({R('j'), R('\r'), R(3), R(0x7f)})},
      {"CSI arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, Names({K(Kind::Up), K(Kind::Down), K(Kind::Right), K(Kind::Left)})},
      {"SS3 arrows", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, Names({K(Kind::Up), K(Kind::Down), K(Kind::Right), K(Kind::Left)})},
      {"Home and End in all their forms",
       {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1bOF"},
       Names({K(Kind::Home), K(Kind::End), K(Kind::Home), K(Kind::End), K(Kind::Home), K(Kind::End)})},
      {"Delete, Page Up, Page Down", {"\x1b[3~\x1b[5~\x1b[6~"},
       Names({K(Kind::Delete), K(Kind::PageUp), K(Kind::PageDown)})},
      {"sequences that are no keys of ours are consumed whole",
       {"\x1b[2~\x1b[1;5C\x1b[?25h\x1bOP\x1b[1;5H\x1b[13~\x1b[3$~j"},
       Names({K(Kind::Unknown), K(Kind::Unknown), K(Kind::Unknown), K(Kind::Unknown), K(Kind::Unknown),
              K(Kind::Unknown), K(Kind::Unknown), R('j')})},
      {"ESC then a letter in the same burst", {"\x1bj"}, Names({K(Kind::Escape), R('j')})},
      {"lone ESC, then a key after a pause", {"\x1b", "j"}, Names({K(Kind::Escape), R('j')})},
      {"ESC [ cut short by a pause", {"\x1b[", "k"}, Names({K(Kind::Escape), R('['), R('k')})},
      {"malformed CSI gives its bytes back", {"\x1b[1\x03"}, Names({K(Kind::Escape), R('['), R('1'), R(3)})},
      {"parameter after intermediate is malformed", {"\x1b[ 1A"},
       Names({K(Kind::Escape), R('['), R(' '), R('1'), R('A')})},
      {"ESC O with no final byte", {"\x1bO\r"}, Names({K(Kind::Escape), R('O'), R('\r')})},
      {"ESC ESC arrow", {"\x1b\x1b[B"}, Names({K(Kind::Escape), K(Kind::Down)})},
      {"ESC [ then ESC [ B", {"\x1b[\x1b[B"}, Names({K(Kind::Escape), R('['), K(Kind::Down)})},
      {"ESC at the end of the input", {"\x1b"}, Names({K(Kind::Escape)})},
      {"UTF-8 characters", {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}, Names({R(0xe9), R(0x20ac), R(0x1f600)})},
      {"broken UTF-8 keeps the byte that broke it",
       {"\xe2j\xff\xc0\x80"}, Names({K(Kind::Unknown), R('j'), K(Kind::Unknown), K(Kind::Unknown), K(Kind::Unknown)})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.chunks), c.keys) << c.what;
  }
}

// The 'a' needs no look-ahead, so both failures come straight from the source, whose position
// stays past its last chunk.
TEST(KeyReader, EndOfInputRepeats) {
  tui::ScriptedBytes bytes({"a"});
  tui::KeyReader keys(bytes);
  ASSERT_TRUE(keys.Next().has_value());
  EXPECT_EQ(keys.Next().error().message, "EOF");
  EXPECT_EQ(keys.Next().error().message, "EOF");
}

}  // namespace
