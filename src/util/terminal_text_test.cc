#include "util/terminal_text.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string R = "\xef\xbf\xbd";  // U+FFFD

struct Case {
  const char* what;
  std::string in;
  std::string line;  // SafeLine
  std::string entry;  // SafeEntry
};

const std::vector<Case> kCases = {
    {"plain ASCII", "Hong Kong 01", "Hong Kong 01", "Hong Kong 01"},
    {"empty", "", "", ""},
    {"emoji flag and CJK", "\U0001F1ED\U0001F1F0 香港 01 日本", "\U0001F1ED\U0001F1F0 香港 01 日本",
     "\U0001F1ED\U0001F1F0 香港 01 日本"},
    {"other multibyte text", "Zürich ✔ Ελλάδα \u00a0\u00ff", "Zürich ✔ Ελλάδα \u00a0\u00ff",
     "Zürich ✔ Ελλάδα \u00a0\u00ff"},
    {"title change", "\x1b]0;pwned\x07name", R + "]0;pwned" + R + "name", R + "]0;pwned" + R + "name"},
    {"clear screen", "\x1b[2J", R + "[2J", R + "[2J"},
    {"ESC inside normal text", "a\x1b[31mred", "a" + R + "[31mred", "a" + R + "[31mred"},
    {"NUL", "a\0b"s, "a" + R + "b", "a" + R + "b"},
    {"every other C0", "\x01\x08\x0b\x0c\x0d\x1f", R + R + R + R + R + R, R + R + R + R + R + R},
    {"tab and line feed", "a\tb\nc", "a" + R + "b" + R + "c", "a\tb" + R + "c"},
    {"carriage return", "a\r\nb", "a" + R + R + "b", "a" + R + R + "b"},
    {"DEL", "a\x7f" "b", "a" + R + "b", "a" + R + "b"},
    {"C1 CSI as UTF-8", "\u009b2J", R + "2J", R + "2J"},
    {"first and last C1", "\u0080x\u009f", R + "x" + R, R + "x" + R},
    {"past C1", "\u00a0", "\u00a0", "\u00a0"},
    {"lone C1 byte", "a\x9b" "2J", "a" + R + "2J", "a" + R + "2J"},
    {"stray continuation bytes", "\x80\xbf", R + R, R + R},
    {"overlong ESC", "\xc0\x9b", R + R, R + R},
    {"overlong three bytes", "\xe0\x80\x9b", R + R + R, R + R + R},
    {"surrogate", "\xed\xa0\x80", R + R + R, R + R + R},
    {"past U+10FFFF", "\xf4\x90\x80\x80", R + R + R + R, R + R + R + R},
    {"bytes never in UTF-8", "\xc1\xf5\xff", R + R + R, R + R + R},
    {"truncated sequence, one replacement", "a\xe6\x97" "b", "a" + R + "b", "a" + R + "b"},
    {"truncated at the end", "\xf0\x9f\x87", R, R},
    {"truncated before ESC", "\xe6\x1b[2J", R + R + "[2J", R + R + "[2J"},
    {"right-to-left override", "a\u202egnp.exe", "a" + R + "gnp.exe", "a" + R + "gnp.exe"},
    {"every embedding and override", "\u202a\u202b\u202c\u202d\u202e", R + R + R + R + R, R + R + R + R + R},
    {"every isolate", "\u2066\u2067\u2068\u2069", R + R + R + R, R + R + R + R},
    {"direction marks", "a\u200eb\u200fc\u061cd", "a" + R + "b" + R + "c" + R + "d", "a" + R + "b" + R + "c" + R + "d"},
    {"line and paragraph separators", "a\u2028b\u2029c", "a" + R + "b" + R + "c", "a" + R + "b" + R + "c"},
    {"neighbours of the hidden controls", "\u061b\u061d\u200d\u2010\u2027\u202f\u2065\u206a",
     "\u061b\u061d\u200d\u2010\u2027\u202f\u2065\u206a", "\u061b\u061d\u200d\u2010\u2027\u202f\u2065\u206a"},
    {"zero-width joiner of an emoji", "\U0001F468\u200d\U0001F469", "\U0001F468\u200d\U0001F469",
     "\U0001F468\u200d\U0001F469"},
};

TEST(TerminalText, ControlCharactersAndInvalidBytesBecomeReplacements) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(util::SafeLine(c.in), c.line);
    EXPECT_EQ(util::SafeEntry(c.in), c.entry);
  }
}

TEST(TerminalText, AnEntryKeepsItsTabsOnOneLine) {
  struct EntryCase {
    const char* what;
    std::string in;
    std::string entry;
  };
  for (const EntryCase& c : {EntryCase{"tab", "a\tb", "a\tb"}, EntryCase{"line feed", "a\nb", "a" + R + "b"},
                             EntryCase{"forged log line", "ok\n2026/01/01 00:00:00 [error] x",
                                       "ok" + R + "2026/01/01 00:00:00 [error] x"},
                             EntryCase{"line end", "a\r\n", "a" + R + R},
                             EntryCase{"escape and isolate", "\x1b[2J\u2067x", R + "[2J" + R + "x"},
                             EntryCase{"CJK and emoji", "\U0001F1ED\U0001F1F0 香港", "\U0001F1ED\U0001F1F0 香港"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(util::SafeEntry(c.in), c.entry);
    std::string out = "[info] ";
    util::AppendSafeEntry(out, c.in);
    EXPECT_EQ(out, "[info] " + c.entry);
  }
}

TEST(TerminalText, AppendingKeepsWhatIsThere) {
  std::string out = "[info] ";
  util::AppendSafeEntry(out, "a\x1b" "b\t");
  EXPECT_EQ(out, "[info] a" + R + "b\t");
  util::AppendSafeLine(out, "\t");
  EXPECT_EQ(out, "[info] a" + R + "b\t" + R);
}

TEST(TerminalText, OnlyTheLineEndsAtTheEndAreDropped) {
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"400: no\r\n", "400: no"}, {"a\n\r\n\n", "a"}, {"a\nb\n", "a\nb"}, {"\r\n", ""}, {"a\t", "a\t"}}) {
    EXPECT_EQ(util::WithoutTrailingLineEnds(in), want) << in;
  }
}

TEST(TerminalText, NoControlByteSurvivesAnyTwoBytes) {
  // Every pair of bytes, so no lead byte swallows what follows it into
  // something the terminal reads as a control.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(a), static_cast<char>(b)};
      const std::string out = util::SafeLine(in);
      ASSERT_TRUE(utf8::is_valid(out.begin(), out.end())) << a << " " << b;
      for (std::size_t i = 0; i < out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        ASSERT_FALSE(byte < 0x20 || byte == 0x7f) << a << " " << b;
        ASSERT_FALSE(byte == 0xc2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xa0)
            << a << " " << b;
      }
    }
  }
}

}  // namespace

TEST(TerminalText, EveryByteAtEveryPlaceOfALongPlainRun) {
  // Plain runs are scanned several bytes at a time: any byte, at any place
  // and next to any neighbour, must still be looked at on its own.
  const std::string plain = "abcdefghijklmnopqrst";
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one{static_cast<char>(byte)};
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      for (const char neighbour : {' ', '~', 'A'}) {
        std::string run = plain;
        if (at > 0) run[at - 1] = neighbour;
        const std::string in = run.substr(0, at) + one + run.substr(at);
        const std::string expected =
            run.substr(0, at) + util::SafeLine(one) + run.substr(at);
        ASSERT_EQ(util::SafeLine(in), expected) << byte << " at " << at;
        const std::string expected_entry =
            run.substr(0, at) + util::SafeEntry(one) + run.substr(at);
        ASSERT_EQ(util::SafeEntry(in), expected_entry) << byte << " at " << at;
      }
    }
  }
}
