#include "ctl/probe_controls.h"

#include <gtest/gtest.h>

namespace ctl {
namespace {

TEST(ProbeControls, OnlyHttpAndHttpsUrlsWithAHostAreProbeUrls) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"https://www.gstatic.com/generate_204", true},
      {"http://127.0.0.1:8080/x?y=1", true},
      {"HTTP://example.com", true},
      {"http://[::1]/", true},
      {"ftp://example.com/", false},
      {"example.com/generate_204", false},
      {"http://", false},
      {"http:///path", false},
      {"http://:80/", false},
      {"https://exa mple.com/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProbeUrl(c.text), c.ok) << c.text;
}

TEST(ProbeControls, TheCommandLineOverridesEachDefault) {
  Args args;
  args.Command = "watch";
  auto defaults = ProbeControls(args);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->InFlight, 32u);
  EXPECT_EQ(defaults->TimeoutMs, 5000);
  args.Command = "best";
  EXPECT_EQ(InFlightAtMost(args), 1000u);
  args.Command = "groups";
  EXPECT_EQ(InFlightAtMost(args), 1000u);  // the layer's own
  args.Command = "watch";
  args.Parallel = 3;
  args.TimeoutMs = 250;
  args.ProbeUrl = "http://u:pw@example.com/204";
  auto given = ProbeControls(args);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->InFlight, 3u);
  EXPECT_EQ(given->TimeoutMs, 250);
  EXPECT_EQ(given->Url, "http://u:pw@example.com/204");
  args.ProbeUrl = "ftp://u:secretpw@example.com/";
  auto refused = ProbeControls(args);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Code, kUsage);
  EXPECT_EQ(refused.error().Message, "--probe-url ftp://u:***@example.com/: not an http or https URL");
}

}  // namespace
}  // namespace ctl
