#include "step/config.h"

#include <gtest/gtest.h>

#include <string>

namespace step {
namespace {

// The prompt's check words the shape's verdict; the shapes themselves are
// url::CheckBaseUrl's to tell.
TEST(ValidateUrlTest, WordsTheVerdict) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  for (const Case& c : std::initializer_list<Case>{
           {"http://127.0.0.1:9090", ""},
           {"HttpS://ab", ""},
           {"http://127.0.0.1:9090/", "Unknown url type."},
           {"", "Unknown url type."},
           {"127.0.0.1:9090", "parse \"127.0.0.1:9090\": first path segment in URL cannot contain colon"},
       }) {
    auto checked = ValidateUrl(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.text << ": " << checked.error().message;
    } else {
      ASSERT_FALSE(checked.has_value()) << c.text;
      EXPECT_EQ(checked.error().message, c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace step
