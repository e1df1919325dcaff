/*
 * Pins the literal form of valid and of invalid UTF-8 with tables of input and expected output,
 * then probes the printable test that decides between copying and escaping.
 */
#include "url/quote.h"

#include <gtest/gtest.h>

namespace {

// The expected text includes the outer quotes; in the raw strings a backslash is one that the
// output itself must hold.
struct Case {
  std::string text;
  std::string quoted;
};

TEST(Quote, EscapesWhatATerminalWouldNotShowPlainly) {
  const Case cases[] = {
      {"", R"("")"},
      {"http://127.0.0.1:9090", R"("http://127.0.0.1:9090")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x1b[2J\x7f", R"("\x01\x1b[2J\x7f")"},
      {"é 中 🙂 🇭🇰 \uFFFD", "\"é 中 🙂 🇭🇰 \uFFFD\""},
      {"\u0085\u00A0\u00AD\u200B\u2028\uFEFF", R"("\u0085\u00a0\u00ad\u200b\u2028\ufeff")"},
      {"\uE000\U000E0001\U0010FFFF", R"("\ue000\U000e0001\U0010ffff")"},
  };
  for (const auto& c : cases) EXPECT_EQ(url::Quote(c.text), c.quoted) << c.quoted;
}

TEST(Quote, WritesEachByteOfInvalidUtf8AsHex) {
  // Overlong forms, surrogates and values above U+10FFFF must be refused as a whole, so each of
  // their bytes gets its own \x escape.
  const Case cases[] = {
      {"a\xffz", R"("a\xffz")"},
      {"\xe2\x82", R"("\xe2\x82")"},              // truncated
      {"\xe2\x82z", R"("\xe2\x82z")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},              // overlong "/"
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},      // overlong "/"
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},      // a surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\x80\xc3\xa9", "\"\\x80é\""},             // a stray continuation, then a valid character
  };
  for (const auto& c : cases) EXPECT_EQ(url::Quote(c.text), c.quoted) << c.quoted;
}

TEST(Quote, KnowsPrintableCharacters) {
  // U+0301 is a combining mark, which counts as printable even without a letter before it.
  for (char32_t c : {U' ', U'~', U'é', U'\u0301', U'中', U'\u3001', U'€', U'🙂'}) {
    EXPECT_TRUE(url::IsPrintable(c)) << static_cast<unsigned>(c);
  }
  // U+3000 is a space, but only the ASCII one passes; U+0378 is unassigned and U+F8FF is for
  // private use.
  for (char32_t c : {U'\0', U'\x1f', U'\x7f', U'\u0080', U'\u3000', U'\u2029', U'\u0378', U'\uF8FF',
                     char32_t{0x10FFFF}}) {
    EXPECT_FALSE(url::IsPrintable(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
