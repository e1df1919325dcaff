#include "util/json_string.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  std::string text;
  std::string literal;
};

TEST(JsonString, EncodesWithHtmlSafeEscapes) {
  const Case cases[] = {
      {"", R"("")"},
      {"http://127.0.0.1:9090", R"("http://127.0.0.1:9090")"},
      {"a&b<c>d", R"("a\u0026b\u003cc\u003ed")"},
      {"q\"b\\s", R"("q\"b\\s")"},
      {"\n\r\t\x01\x1f", R"("\n\r\t\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"🇭🇰 香港", "\"🇭🇰 香港\""},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},      // truncated sequence: one escape per byte
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(util::QuoteJson(c.text), c.literal) << c.literal;
}

TEST(JsonString, RoundTripsValidText) {
  // The list holds C strings, so a text with an embedded NUL would be cut short there.
  for (std::string text : {"", "&<>", "\"\\/", "\x01\n", "\u2028x", "secret & more", "é中🙂"}) {
    auto back = util::UnquoteJson(util::QuoteJson(text));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, text);
  }
}

TEST(JsonString, ReadsAnyJsonStringAndRejectsTheRest) {
  EXPECT_EQ(util::UnquoteJson(R"("\u0041\/\u00e9")").value(), "A/é");
  for (std::string bad : {"", "abc", "12", "\"open", "{}", "null", "\"a\" \"b\""}) {
    auto r = util::UnquoteJson(bad);
    EXPECT_FALSE(r) << bad;
    // EXPECT_FALSE carries on after a failure, so the error is read only when there is one.
    if (!r) {
      EXPECT_FALSE(r.error().message.empty());
    }
  }
}

// Every valid JSON string reads, as the daemon's library reads it: a lone
// surrogate escape and each byte of invalid UTF-8 as U+FFFD.
TEST(JsonString, ReadsLoneSurrogatesAndInvalidUtf8AsReplacement) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  const Case cases[] = {
      {r, R"("\ud800")"},
      {r + "A", R"("\udc00\u0041")"},
      {r + "\xf0\x9f\x98\x80", R"("\ud800\ud83d\ude00")"},
      {"a" + r + "b", "\"a\xff" "b\""},
      {r + r, "\"\xe2\x82\""},
      {r + r + r + "\xc3\xa9", " \"\xed\xa0\x80\\u00e9\"\n"},
  };
  for (const auto& c : cases) {
    auto read = util::UnquoteJson(c.literal);
    ASSERT_TRUE(read) << c.literal << ": " << read.error().message;
    EXPECT_EQ(*read, c.text) << c.literal;
  }
}

// For output a person reads, the characters a terminal acts on are escaped
// too; the stored form leaves them as they are, and both read back alike.
TEST(JsonString, ShownFormEscapesWhatATerminalActsOn) {
  const struct {
    std::string text;
    std::string stored;
    std::string shown;
  } cases[] = {
      {"a\u0080b\u009b2J\u009d", "\"a\u0080b\u009b2J\u009d\"", R"("a\u0080b\u009b2J\u009d")"},
      {"\u202egnp.exe", "\"\u202egnp.exe\"", R"("\u202egnp.exe")"},
      {"\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069", "\"\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069\"",
       R"("\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069")"},
      {"a\u200eb\u200fc\u061cd", "\"a\u200eb\u200fc\u061cd\"", R"("a\u200eb\u200fc\u061cd")"},
      {"\u2028\u2029<&\x01", R"("\u2028\u2029\u003c\u0026\u0001")", R"("\u2028\u2029\u003c\u0026\u0001")"},
      {"a\x7f" "b", "\"a\x7f" "b\"", R"("a\u007fb")"},  // DEL, which the terminal-safe filter hides too
      {"\u00a0é\u200d🇭🇰", "\"\u00a0é\u200d🇭🇰\"", "\"\u00a0é\u200d🇭🇰\""},  // printable, joiner kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::QuoteJson(c.text), c.stored) << c.shown;
    std::string shown;
    util::AppendShownJsonString(shown, c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(util::UnquoteJson(shown).value_or(""), c.text) << c.shown;
  }
}

// A refusal carries the JSON reader's own words.
TEST(JsonString, RefusalsKeepTheReadersMessages) {
  const struct {
    std::string literal;
    std::string message;
  } cases[] = {
      {"", "Empty: no JSON found"},
      {"12", "The JSON element does not have the requested type."},
      {"\"a\" \"b\"", "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc."},
      {"\"open", "A string is opened, but never closed."},
      {"\"\\q\"", "Problem while parsing a string"},
      {"\"a\tb\"", "Within strings, some characters must be escaped, we found unescaped characters"},
  };
  for (const auto& c : cases) {
    auto read = util::UnquoteJson(c.literal);
    ASSERT_FALSE(read) << c.literal;
    EXPECT_EQ(read.error().message, c.message) << c.literal;
  }
}

}  // namespace
