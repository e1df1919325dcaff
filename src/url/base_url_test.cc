#include "url/base_url.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

constexpr std::string_view kUnknown = "unknown type";

struct Case {
  std::string text;
  std::string error;  // empty: accepted; kUnknown: BaseUrlShape::UnknownType
};

TEST(CheckBaseUrlTest, AcceptsOnlyBaseUrlShapes) {
  const Case cases[] = {
      {"http://127.0.0.1:9090", ""},
      {"https://127.0.0.1:9090/api", ""},
      {"http://127.0.0.1:9090/", std::string(kUnknown)},
      {"http://a", std::string(kUnknown)},
      {"http://ab", ""},
      {"http://ab_", ""},
      {"http://ab-", std::string(kUnknown)},
      // The scheme is compared after normalisation, which lowers it.
      {"HTTP://127.0.0.1:9090", ""},
      {"HttpS://ab", ""},
      {"ftp://x.y", std::string(kUnknown)},
      {"http:abc", std::string(kUnknown)},
      {"example.com", std::string(kUnknown)},
      {"", std::string(kUnknown)},
      // A lone "#" is dropped by normalisation, a lone "?" is kept.
      {"http://ab#", ""},
      {"http://ab?", std::string(kUnknown)},
      // The path is percent-encoded before the match, the query is not.
      {"http://ab/c d", ""},
      {"http://ab/c?d e", std::string(kUnknown)},
      {"http://ab/\u00e9", ""},
      {"http://ab?\u00e9", std::string(kUnknown)},
      // Only ASCII blanks break the shape.
      {"http://ab?c\u00a0d", ""},
      {"http://ab?c\u3000d", ""},
      // What does not parse is refused with the parser's own message.
      {"127.0.0.1:9090", "parse \"127.0.0.1:9090\": first path segment in URL cannot contain colon"},
      {"http://a b", "parse \"http://a b\": invalid character \" \" in host name"},
  };
  for (const auto& c : cases) {
    auto checked = CheckBaseUrl(c.text);
    if (c.error.empty() || c.error == kUnknown) {
      ASSERT_TRUE(checked.has_value()) << c.text << ": " << checked.error().message;
      EXPECT_EQ(*checked, c.error.empty() ? BaseUrlShape::Matches : BaseUrlShape::UnknownType) << c.text;
    } else {
      ASSERT_FALSE(checked.has_value()) << c.text;
      EXPECT_EQ(checked.error().message, c.error) << c.text;
    }
  }
}

// The shape itself, on texts the parser would never let through.
TEST(MatchesBaseUrlTest, BlanksAndAnchors) {
  const struct {
    std::string text;
    bool matches;
  } cases[] = {
      {"http://a\vb", true},  // the vertical tab is no blank here
      {"http://a b", false},
      {"http://a\tb", false},
      {"http://a\nb", false},
      {"http://a\fb", false},
      {"http://a\rb", false},
      // The end is the end of the whole text, not of a line.
      {"http://ab\n", false},
      {"http://ab\nhttp://cd", false},
      {"x\nhttp://ab", false},
      {"xhttp://ab", false},
      {"https://a", false},
      {"https://ab", true},
      {"http://\u00e9x", true},
      {"http://\u00e9", false},
      {std::string("http://\xff") + "x", false},  // no UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesBaseUrl(c.text), c.matches) << c.text;
  }
}

}  // namespace
}  // namespace url
