/*
 * Checks the display texts, type names and request bodies of the records against literal expected
 * strings, mostly by looping over tables of cases. The row tests share the process-wide
 * LatencyCache, which is never cleared, so a label stored by one test stays visible to those that
 * run after it in the same process; the "display-" names keep such rows apart. The last test runs
 * a LabelMap of its own from several threads at once.
 */
#include "model/type.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tui/style.h"

namespace {

// Holds only while util::ColourWanted() is true: without colour String() leaves out the leading
// "\x1b[32m", and each expectation built on this constant fails.
constexpr std::string_view kMarkGood = "\x1b[32m✔\x1b[0m";

// The records write the widgets' mark out themselves.
TEST(ProxyName, MarkIsTheWidgetsMarkGood) {
  EXPECT_EQ(tui::MarkGood(), kMarkGood);
  const model::ProxyName current{.Now = true, .Name = "mark"};
  EXPECT_EQ(current.String(), "mark " + tui::MarkGood());
}

TEST(Enumerations, HaveTextForms) {
  EXPECT_EQ(model::String(model::Global), "global");
  EXPECT_EQ(model::String(model::Rule), "rule");
  EXPECT_EQ(model::String(model::Direct), "direct");
  // The enum has a fixed underlying type, so casting 3 is well defined; it matches no case and
  // reaches the return after the switch.
  EXPECT_EQ(model::String(static_cast<model::ProxyMode>(3)), "Unknown");
  // Indexed by the level's number; 5 lies one past Silent and gives the fallback, lower-case here
  // but capitalised for modes.
  const char* levels[] = {"debug", "info", "warning", "error", "silent", "unknown"};
  for (int level = 0; level < 6; ++level) {
    EXPECT_EQ(model::String(static_cast<model::LogLevel>(level)), levels[level]);
  }
}

TEST(AdapterType, ComparesTheRawTokenWithoutItsQuotes) {
  // All quotes at both ends go, so a doubled pair still matches. A leading space stops the
  // trimming at the front: ` "Selector"` becomes ` "Selector`, which is no name. Tokens made only
  // of quotes return early.
  const struct {
    const char* raw;
    std::int32_t value;
  } cases[] = {
      {R"("Direct")", 0},      {R"("Reject")", 1},   {R"("Shadowsocks")", 2},
      {R"("Socks5")", 4},      {R"("Http")", 5},     {R"("Vmess")", 6},
      {R"("Selector")", 9},    {R"("Fallback")", 10}, {R"("URLTest")", 11},
      {R"("LoadBalance")", 12}, {R"(""Selector"")", 9}, {"Selector", 9},
      // No match leaves the value alone.
      {R"("selector")", -1},   {R"("Sel\u0065ctor")", -1}, {"9", -1}, {"null", -1},
      {"true", -1},            {R"("Relay")", -1},   {R"("")", -1}, {R"(")", -1},
      {R"( "Selector")", -1},
  };
  for (const auto& c : cases) {
    // Starts from -1 because the default 0 is Direct, which would hide a failed match.
    model::AdapterType type{.Value = -1};
    type.UnmarshalJSON(c.raw);
    EXPECT_EQ(type.Value, c.value) << c.raw;
  }
  EXPECT_TRUE(model::AdapterType{.Value = 9}.Is(model::AdapterType::Selector));
  EXPECT_FALSE(model::AdapterType{}.Is(model::AdapterType::Selector));
}

TEST(ProxyName, DisplayText) {
  // A cached label wins over ExtraInfo, as the rows with "B" show.
  model::LatencyCache.Store("display-cached", "85ms");
  const struct {
    model::ProxyName row;
    std::string text;
  } cases[] = {
      {{.Name = "display-plain"}, "display-plain"},
      {{.Name = "display-plain", .ExtraInfo = "B"}, "[B] display-plain"},
      {{.Name = "display-cached"}, "[85ms] display-cached"},
      {{.Name = "display-cached", .ExtraInfo = "B"}, "[85ms] display-cached"},
      {{.Now = true, .Name = "display-plain"}, "display-plain " + std::string(kMarkGood)},
      {{.Now = true,
        .ItemType = model::RowKind::LatencyTest,
        .Name = "display-cached",
        .ExtraInfo = "B"},
       "[85ms] display-cached " + std::string(kMarkGood)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.row.String(), c.text);
  // A later label shows in every row of that name from then on.
  model::LatencyCache.Store("display-cached", "timeout");
  EXPECT_EQ(model::ProxyName{.Name = "display-cached"}.String(), "[timeout] display-cached");
}

// The daemon's texts are made safe before the mark goes in, so a copy of
// any mark's bytes in them shows its ESC bytes as U+FFFD, as every other
// control does; only the current member's own mark stays.
TEST(ProxyName, DisplayTextCannotForgeAMark) {
  const std::string R = "\xef\xbf\xbd";  // U+FFFD
  const std::string forged = "\x1b[32m\u2714\x1b[0m";
  const std::string shown = R + "[32m\u2714" + R + "[0m";
  // The label is filed under the raw name, escapes included, since String() looks up Name before
  // making it safe. The label is made safe as well.
  model::LatencyCache.Store("display-forged " + forged, "\x1b[1m\u25b8\x1b[0m");
  const struct {
    model::ProxyName row;
    std::string text;
  } cases[] = {
      {{.Name = "Fake " + forged}, "Fake " + shown},
      {{.Now = true, .Name = "Real"}, "Real " + std::string(kMarkGood)},
      {{.Now = true, .Name = "x " + forged}, "x " + shown + " " + std::string(kMarkGood)},
      {{.Name = "bad \x1b[31m\u2717\x1b[0m"}, "bad " + R + "[31m\u2717" + R + "[0m"},
      {{.Name = "n", .ExtraInfo = forged + "\n"}, "[" + shown + R + "] n"},
      {{.Name = "display-forged " + forged}, "[" + R + "[1m\u25b8" + R + "[0m] display-forged " + shown},
  };
  for (const auto& c : cases) EXPECT_EQ(c.row.String(), c.text) << c.row.Name;
}

TEST(Encoding, ConfigBodyWritesEveryKeyInOrder) {
  const struct {
    model::Config config;
    std::string body;
  } cases[] = {
      {{.Mode = model::Rule},
       R"({"allow-lan":null,"log-level":null,"mode":"rule","port":null,"redir-port":null,"socks-port":null})"},
      {{.Mode = model::Global},
       R"({"allow-lan":null,"log-level":null,"mode":"global","port":null,"redir-port":null,"socks-port":null})"},
      {{.Mode = model::Direct},
       R"({"allow-lan":null,"log-level":null,"mode":"direct","port":null,"redir-port":null,"socks-port":null})"},
      {{},
       R"({"allow-lan":null,"log-level":null,"mode":null,"port":null,"redir-port":null,"socks-port":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(model::EncodeConfig(c.config), c.body);
  model::Config full;
  // False and 0 are present values and must not be written as null.
  full.AllowLan = false;
  full.LogLevel = "a\"<";
  full.Mode = static_cast<model::ProxyMode>(7);
  // The lowest 32-bit value, written as a difference because 2147483648 does not fit an int
  // literal.
  full.Port = -2147483647 - 1;
  full.RedirPort = 0;
  full.SocksPort = 7891;
  EXPECT_EQ(model::EncodeConfig(full),
            R"({"allow-lan":false,"log-level":"a\"\u003c","mode":"Unknown","port":-2147483648,"redir-port":0,"socks-port":7891})");
  // "rule" is two letters shorter than "global" and "direct", hence 97 against 99.
  EXPECT_EQ(model::EncodeConfig({.Mode = model::Rule}).size(), 97u);
  EXPECT_EQ(model::EncodeConfig({.Mode = model::Global}).size(), 99u);
  EXPECT_EQ(model::EncodeConfig({.Mode = model::Direct}).size(), 99u);
}

TEST(Encoding, MemberChoiceBody) {
  EXPECT_EQ(model::EncodeMemberChoice("A"), R"({"name":"A"})");
  EXPECT_EQ(model::EncodeMemberChoice("A").size(), 12u);
  EXPECT_EQ(model::EncodeMemberChoice("🇯🇵 \"Tokyo\" & <1>"), R"({"name":"🇯🇵 \"Tokyo\" \u0026 \u003c1\u003e"})");
}

// Labels of one repeated character, so a torn read shows as a mix.
std::string Label(int writer, int round) { return std::string(1 + (writer * 7 + round) % 40, static_cast<char>('a' + writer)); }

// Writers use different letters, so a mix of two labels fails here. Label(1, 3), for example, is
// eleven times 'b'.
bool IsWholeLabel(const std::string& label) {
  return !label.empty() && label.find_first_not_of(label[0]) == std::string::npos;
}

TEST(LabelMap, LoadsAndStoresFromManyThreads) {
  model::LabelMap labels;
  EXPECT_FALSE(labels.Load("x").has_value());
  constexpr int kWriters = 4, kReaders = 3, kRounds = 2000, kNames = 16;
  std::atomic<int> torn = 0;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // The writer's number is captured by value because the loop changes it while the threads run;
    // what is captured by reference outlives the joins.
    threads.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) labels.Store("name" + std::to_string(round % kNames), Label(w, round));
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        const int n = round % kNames;
        // A reader may come before the first store of a name, so an absent label does not count as
        // torn.
        if (auto label = labels.Load("name" + std::to_string(n)); label && !IsWholeLabel(*label)) ++torn;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn, 0);
  // Each writer stored every name 125 times (2000 rounds over 16 names), so none may be absent
  // now.
  for (int n = 0; n < kNames; ++n) {
    auto label = labels.Load("name" + std::to_string(n));
    ASSERT_TRUE(label.has_value());
    EXPECT_TRUE(IsWholeLabel(*label));
  }
  // Storing under an existing name replaces its label.
  labels.Store("name0", "120ms");
  EXPECT_EQ(labels.Load("name0"), "120ms");
}

}  // namespace
