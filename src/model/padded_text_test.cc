#include "model/padded_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

void ExpectZeroedPadding(const model::PaddedText& text, const std::string& what) {
  const char* end = text.View().data() + text.size();
  for (std::size_t i = 0; i < model::kJsonPadding; ++i) ASSERT_EQ(end[i], '\0') << what << " at " << i;
}

TEST(PaddedText, EveryTextHasItsPaddingZeroed) {
  // Spare room holding other bytes, none, too little, and just enough.
  std::string dirty = "{}" + std::string(100, '"');
  dirty.resize(2);
  std::string exact(10, 'x');
  exact.reserve(10 + model::kJsonPadding);
  const std::pair<std::string, std::string> cases[] = {
      {"empty", ""}, {"short", "[1]"}, {"dirty room", dirty}, {"exact room", exact},
      {"long", std::string(100'000, 'a')},
  };
  for (const auto& [what, text] : cases) {
    const model::PaddedText padded(text);
    EXPECT_EQ(padded.View(), text) << what;
    ExpectZeroedPadding(padded, what);
    ExpectZeroedPadding(model::PaddedText::Copy(text), what + " copied");
  }
  ExpectZeroedPadding(model::PaddedText(), "default");
}

// Views into a text stay valid when it moves; a text grown with room for
// the padding is taken without a copy.
TEST(PaddedText, BytesStayWhereTheyAre) {
  std::string grown = "{}";
  grown.reserve(2 + model::kJsonPadding);
  const char* bytes = grown.data();
  model::PaddedText padded(std::move(grown));
  EXPECT_EQ(padded.View().data(), bytes);
  for (const std::string text : {"", "a", "{\"proxies\":{}}"}) {
    model::PaddedText from = model::PaddedText::Copy(text);
    const char* at = from.View().data();
    const model::PaddedText to = std::move(from);
    EXPECT_EQ(to.View().data(), at) << text;
  }
}

}  // namespace
