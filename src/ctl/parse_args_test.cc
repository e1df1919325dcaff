#include "ctl/parse_args.h"

#include <gtest/gtest.h>

namespace ctl {
namespace {

TEST(ParseArgs, OptionsStandAnywhereAndDashDashEndsThem) {
  auto a = ParseArgs({"--json", "best", "G", "--match=^a", "-i", "--dry-run", "--url", "http://h:1"});
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->Command, "best");
  EXPECT_EQ(a->Operands, std::vector<std::string>{"G"});
  EXPECT_TRUE(a->Json && a->DryRun && a->IgnoreCase);
  EXPECT_EQ(a->Match, "^a");
  EXPECT_EQ(a->Url, "http://h:1");

  auto dashed = ParseArgs({"select", "--", "-G", "--json"});
  ASSERT_TRUE(dashed) << dashed.error().message;
  EXPECT_EQ(dashed->Operands, (std::vector<std::string>{"-G", "--json"}));
  EXPECT_FALSE(dashed->Json);

  auto timed = ParseArgs({"best", "G", "--max-time", "0.25"});
  ASSERT_TRUE(timed) << timed.error().message;
  EXPECT_EQ(timed->MaxTime, std::chrono::milliseconds(250));

  auto help = ParseArgs({"nonsense", "--help", "--bogus-later"});
  EXPECT_FALSE(help);  // an unknown option is refused before help is looked at
  EXPECT_TRUE(ParseArgs({"nonsense", "--help"})->Help);
}

TEST(ParseArgs, UsageErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no command given"},
      {{"frob"}, "unknown command \"frob\""},
      {{"groups", "--dry-run"}, "the command groups takes no option --dry-run"},
      {{"test", "G", "-i"}, "-i needs --match"},
      {{"best", "G", "--ignore-case"}, "-i needs --match"},
      {{"groups", "-i"}, "the command groups takes no option --match"},
      {{"members"}, "the command members needs more arguments"},
      {{"select", "G", "M", "X"}, "too many arguments for the command select: \"X\""},
      {{"traffic", "--count", "0"}, "--count takes a positive whole number, not \"0\""},
      {{"traffic", "--count", "1x"}, "--count takes a positive whole number, not \"1x\""},
      {{"log", "--level"}, "the option --level needs a value"},
      {{"status", "--json=yes"}, "the option --json takes no value"},
      {{"status", "-x"}, "unknown option \"-x\""},
      {{"status", "--max-time", "0"}, "--max-time takes a number of seconds above 0, not \"0\""},
      {{"status", "--max-time=-1"}, "--max-time takes a number of seconds above 0, not \"-1\""},
      {{"status", "--max-time", "5s"}, "--max-time takes a number of seconds above 0, not \"5s\""},
      {{"status", "--max-time", "nan"}, "--max-time takes a number of seconds above 0, not \"nan\""},
      {{"log", "--max-time", "5"}, "the command log takes no option --max-time"},
      {{"traffic", "--max-time", "5"}, "the command traffic takes no option --max-time"},
  };
  for (const auto& [argv, message] : cases) {
    auto parsed = ParseArgs(argv);
    ASSERT_FALSE(parsed) << message;
    EXPECT_EQ(parsed.error().message, message);
  }
}

}  // namespace
}  // namespace ctl
