#include "step/latency.h"

#include <gtest/gtest.h>

namespace step {
namespace {

TEST(LatencyLabel, TheDaemonsVerdictsBecomeLabelsOtherFailuresStayErrors) {
  struct Case {
    std::string error;  // empty: a measured delay of "120ms"
    int status;         // the answer's status when the probe was refused for it
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"", 0, "120ms"},
      {R"(503: {"message":"An error occurred in the delay test"})", 503, "Error"},
      {R"(504: {"message":"Timeout"})", 504, "Timeout"},
      {"503: ", 503, "Error"},
      {"504: ", 504, "Timeout"},
      // Failures that only read like a refused status stay errors.
      {"503", 0, std::nullopt},
      {"504:", 0, std::nullopt},
      {"503: body", 0, std::nullopt},
      {"5030: body", 5030, std::nullopt},
      {"50: body", 50, std::nullopt},
      {"500: body", 500, std::nullopt},
      {"404: {\"message\":\"Resource not found\"}", 404, std::nullopt},
      {"context canceled", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    util::Result<model::ProbeDelay> outcome =
        c.error.empty() ? util::Result<model::ProbeDelay>(model::ProbeDelay{120})
                        : std::unexpected(util::Error{c.error, c.status != 0 ? util::ErrorKind::Refused : util::ErrorKind::Other, c.status});
    auto label = latencyLabel(outcome);
    if (c.label) {
      ASSERT_TRUE(label.has_value());
      EXPECT_EQ(*label, *c.label);
    } else {
      ASSERT_FALSE(label.has_value());
      EXPECT_EQ(label.error().message, c.error);  // unchanged
    }
  }
}

}  // namespace
}  // namespace step
