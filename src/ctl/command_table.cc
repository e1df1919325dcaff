/*
 * Holds the command line's two constant tables, of options and of commands, with the setters,
 * lookups and help text that read them. An option's row points to a setter that checks the value's
 * text and stores it in Args; a command's row names the options it takes and points to its
 * handler. FindOption, FindCommand and Takes answer from the rows, RunCommand dispatches through
 * them, and CommandHelp and OptionHelp print them in table order. The setters write only to the
 * Args they are given, so the tables are the sole shared state and never change.
 */
#include "ctl/command_table.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include "ctl/commands.h"
#include "ctl/daemon.h"
#include "ctl/output.h"

namespace ctl {
namespace {

// As many probes in flight as the interactive test for test and best; for
// watch, gentle on a router, where a thousand probes at once through the
// daemon can stall a small box.
constexpr std::size_t kTestParallel = 1000;
// Like kTestParallel, this goes in a command's row as its default; --parallel is stored apart, in
// Args, and leaves the row as it is.
constexpr std::size_t kWatchParallel = 32;

// Where what a command does starts in the help; a longer usage stands on a
// line of its own.
constexpr std::size_t kCommandHelpColumn = 29;
// Both help texts indent by this much, and CommandHelp counts it towards the column.
constexpr std::size_t kIndent = 2;

// The field is a template argument, so each flag gets a plain function of its own that fits the
// Set pointer in a row. The value is ignored.
template <bool Args::*field>
util::Status setFlag(Args& args, std::string_view) {
  args.*field = true;
  return {};
}

// Copies the text, so Args doesn't depend on the storage behind `value`. An empty value still sets
// the field, which keeps "given but empty" apart from "not given".
template <std::optional<std::string> Args::*field>
util::Status setText(Args& args, std::string_view value) {
  args.*field = std::string(value);
  return {};
}

util::Status setCount(Args& args, std::string_view value) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The end check refuses trailing characters: "12x" parses as 12 but stops at the x. A sign or a
  // blank in front fails outright, as from_chars takes neither for an unsigned type, and a number
  // too large for 64 bits comes back as an error in `ec`.
  if (ec != std::errc() || end != value.data() + value.size() || n == 0) {
    return util::Fail("--count takes a positive whole number, not \"" + std::string(value) + "\"");
  }
  args.Count = n;
  return {};
}

// Longer than any run is meant to take, and still milliseconds in a long.
constexpr double kLongestMaxTime = 1e6;

// Takes fractions of a second and keeps whole milliseconds: "1.5" is stored as 1500 ms. The limit
// is tested on the rounded figure, so "0.0004", which rounds to 0 ms, is refused like 0 itself.
util::Status setMaxTime(Args& args, std::string_view value) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  const auto ms = std::llround(seconds * 1000);
  // Written as a negated <= because from_chars also reads "nan", and a NaN compares false with
  // everything; a plain > would not catch it here.
  if (ec != std::errc() || end != value.data() + value.size() || !(seconds <= kLongestMaxTime) || ms < 1) {
    return util::Fail("--max-time takes a number of seconds above 0, not \"" + std::string(value) + "\"");
  }
  args.MaxTime = std::chrono::milliseconds(ms);
  return {};
}

// A whole number from `least` to `most`, the value of `option`.
util::Result<std::uint64_t> parseBetween(std::string_view option, std::string_view text, std::uint64_t least,
                                         std::uint64_t most) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Both bounds are allowed values. `n` is unsigned, so "-1" is a parse error and not a huge
  // number, and "12.5" fails because parsing stops at the point.
  if (ec != std::errc() || end != text.data() + text.size() || n < least || n > most) {
    return util::Fail(std::string(option) + " takes a whole number from " + std::to_string(least) + " to " +
                      std::to_string(most) + ", not \"" + std::string(text) + "\"");
  }
  return n;
}


util::Status setParallel(Args& args, std::string_view value) {
  args.Parallel = TRY(parseBetween("--parallel", value, 1, 1000));
  return {};
}

util::Status setTimeout(Args& args, std::string_view value) {
  // The upper bound of 60000 fits an int32, so the cast loses nothing; keep that true when raising
  // it.
  args.TimeoutMs = static_cast<std::int32_t>(TRY(parseBetween("--timeout", value, 100, 60000)));
  return {};
}

util::Status setTolerance(Args& args, std::string_view value) {
  // Zero is allowed here, unlike in the other ranges.
  args.ToleranceMs = static_cast<std::int32_t>(TRY(parseBetween("--tolerance", value, 0, 60000)));
  return {};
}

util::Status setSamples(Args& args, std::string_view value) {
  args.Samples = static_cast<int>(TRY(parseBetween("--samples", value, 1, 10)));
  return {};
}

// "30s", "5m", "1h": a whole number and its unit, at least a second.
util::Result<std::chrono::seconds> parseEvery(std::string_view text) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Whatever follows the digits must be exactly one unit: "90" leaves an empty unit and "1h30m"
  // leaves "h30m", and both get scale 0 and are refused.
  const std::string_view unit(end, text.data() + text.size());
  // Scale 0 marks an unknown unit, and the check below must test it before it divides by it. The
  // limit is divided, not n multiplied, so the comparison itself can't overflow: for "h" it is
  // 31622400 / 3600 = 8784, and "5m" gives 5 * 60 = 300 s.
  const std::uint64_t scale = unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : 0;
  // A year's worth at most, so that adding it to a clock cannot overflow.
  if (ec != std::errc() || end == text.data() || scale == 0 || n == 0 || n > 366ull * 24 * 3600 / scale) {
    return util::Fail("--every takes a duration of at least 1s, such as 30s, 5m or 1h, not \"" + std::string(text) +
                      "\"");
  }
  return std::chrono::seconds(n * scale);
}

util::Status setEvery(Args& args, std::string_view value) {
  args.Every = TRY(parseEvery(value));
  return {};
}

// Row order is the order in the help. A non-empty Value marks an option that takes one. "-i" has
// no Long, so its Name() is the short spelling, and --every and --level have no Help because their
// commands' usage lines tell of them.
constexpr Option kOptions[] = {
    {.Long = "--json",
     .Help = "one JSON document (traffic and log: one object a line)",
     .Everywhere = true,
     .Set = setFlag<&Args::Json>},
    {.Long = "--url",
     .Value = "URL",
     .Help = "reach the daemon at URL for this run",
     .Everywhere = true,
     .Set = setText<&Args::Url>},
    {.Long = "--names",
     .Help = "raw names, one a line",
     .Set = setFlag<&Args::Names>},
    {.Long = "--match",
     .Value = "ERE",
     .Help = "only members whose names match the extended regular expression",
     .Set = setText<&Args::Match>},
    {.Short = "-i",
     .Alias = "--ignore-case",
     .Help = "--match ignores case",
     .Modifies = "--match",
     .Set = setFlag<&Args::IgnoreCase>},
    {.Long = "--dry-run",
     .Help = "best: change nothing",
     .Set = setFlag<&Args::DryRun>},
    {.Long = "--count",
     .Value = "N",
     .Help = "end after N samples, lines or rounds",
     .Set = setCount},
    {.Long = "--max-time",
     .Value = "S",
     .Help = "give up on a request not answered whole within S seconds (60)",
     .Set = setMaxTime},
    {.Long = "--parallel",
     .Value = "N",
     .Help = "at most N probes in flight (1 to 1000)",
     .Set = setParallel},
    {.Long = "--timeout",
     .Value = "MS",
     .Help = "the daemon's time limit on each probe (100 to 60000 ms)",
     .Set = setTimeout},
    {.Long = "--probe-url",
     .Value = "URL",
     .Help = "the address the daemon measures by",
     .Set = setText<&Args::ProbeUrl>},
    {.Long = "--tolerance",
     .Value = "MS",
     .Help = "keep the current member unless the fastest is faster by more than MS",
     .Set = setTolerance},
    {.Long = "--on-failure",
     .Help = "change only when the current member's probe failed",
     .Set = setFlag<&Args::OnFailure>},
    {.Long = "--samples",
     .Value = "N",
     .Help = "probe each member N times (1 to 10), judge by the median",
     .Set = setSamples},
    {.Long = "--every",
     .Value = "DURATION",
     .Set = setEvery},
    {.Long = "--level",
     .Value = "LEVEL",
     .Set = setText<&Args::Level>},
    {.Short = "-h",
     .Long = "--help",
     .Help = "show this help and exit",
     .Everywhere = true,
     .Set = setFlag<&Args::Help>},
    {.Long = "--version",
     .Help = "show the version and exit",
     .Everywhere = true,
     .Set = setFlag<&Args::Version>},
};

// Fields are given by position, so the rows that set Parallel must pass nullptr for RunAlone
// first. The option lists hold names as Option::Name() gives them, one space apart. "-i" is left
// out, since Takes finds it through --match. Each row has exactly one handler: settings fills
// RunAlone and leaves Run null.
constexpr Command kCommands[] = {
    {"status", 0, 0, "--max-time", "status", "check the connection; the URL, mode, entries and groups",
     ConnectionStatus},
    {"mode", 0, 1, "--max-time", "mode [global|rule|direct]", "print the proxy mode, or change it", Mode},
    {"groups", 0, 0, "--names --max-time", "groups [--names]", "every group and its current member", GroupList},
    {"members", 1, 1, "--names --max-time", "members GROUP [--names]", "a group's members: current mark, name, type, last delay",
     Members},
    {"select", 2, 2, "--max-time", "select GROUP MEMBER", "change the group's member", Select},
    {"test", 1, 1, "--match --max-time --parallel --timeout --probe-url", "test GROUP [--match ERE [-i]] [probe options]",
     "test the latency of the group's members, fastest first", Test, nullptr, kTestParallel},
    {"best", 1, 1, "--match --dry-run --max-time --parallel --timeout --probe-url --tolerance --on-failure --samples",
     "best GROUP [--match ERE [-i]] [--dry-run] [policy and probe options]",
     "test, then change to the fastest member the policy takes", Best, nullptr, kTestParallel},
    {"watch", 1, 1, "--every --count --match --dry-run --max-time --parallel --timeout --probe-url --tolerance --on-failure --samples",
     "watch GROUP [--every DURATION] [--count N] [policy and probe options]",
     "test every DURATION (default 5m), apply the policy, a line per switch", Watch, nullptr, kWatchParallel},
    {"traffic", 0, 0, "--count", "traffic [--count N]", "the live upload and download rates", Traffic},
    {"log", 0, 0, "--count --level", "log [--level LEVEL] [--count N]",
     "the live log, LEVEL (debug, info, warning, error) and above", Log},
    {"settings", 0, 2, "", "settings [url URL | secret]",
     "the stored URL and secret, or store one of them", nullptr, Settings},
};

// Compares whole words, so part of a name, such as "--time" for "--timeout", is not found as a
// plain substring search would find it. An empty list holds nothing.
bool listed(std::string_view names, std::string_view name) {
  while (!names.empty()) {
    const std::size_t space = names.find(' ');
    if (names.substr(0, space) == name) return true;
    // After the last word there is no space; without this break, npos + 1 would wrap to 0 and the
    // loop would never end.
    if (space == std::string_view::npos) break;
    names.remove_prefix(space + 1);
  }
  return false;
}

// Pads on the right and never cuts: text already wider than `width` comes back whole.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  out.resize(std::max(width, out.size()), ' ');
  return out;
}

// "--match ERE": the long spelling and the value's name.
std::string longWithValue(const Option& option) {
  // For an option with only a short spelling this stays empty, and OptionHelp pads it to a blank
  // column.
  std::string out(option.Long);
  if (!option.Value.empty()) out.append(" ").append(option.Value);
  return out;
}

}  // namespace

// These spans, and the pointers from the two Find functions, refer to constant tables that last as
// long as the program, so callers may keep them.
std::span<const Command> Commands() { return kCommands; }
std::span<const Option> Options() { return kOptions; }

const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.Name == name) return &command;
  }
  return nullptr;
}

const Option* FindOption(std::string_view spelling) {
  for (const Option& option : kOptions) {
    // Spelled also matches the alias, so "--ignore-case" leads to the row of "-i".
    if (option.Spelled(spelling)) return &option;
  }
  return nullptr;
}

bool Takes(const Command& command, const Option& option) {
  if (option.Everywhere) return true;
  // A modifier is looked up by the option it modifies: "-i" is taken by test because that row
  // lists --match, and refused by status, which doesn't.
  return listed(command.Options, option.Modifies.empty() ? option.Name() : option.Modifies);
}

// Needs a command whose Run is set; one with RunAlone, such as settings, has to be dispatched by
// the caller before it gets here. An unknown name comes back as a usage error.
Fallible<void> RunCommand(const Args& args, const api::Client& client) {
  const Command* command = FindCommand(args.Command);
  if (command == nullptr) return Fail(kUsage, "unknown command \"" + args.Command + "\"");
  // Comes before the handler runs, because a handler may write output long before it returns.
  HideInOutput(client.BaseURL, client.Secret);
  auto done = command->Run(args, client);
  // The credentials stay out of every text: some causes quote the URL as
  // it was written, and a daemon's answer may quote the request.
  if (!done) done.error().Message = HideCredentials(done.error().Message, client.BaseURL, client.Secret);
  return done;
}

std::string CommandHelp() {
  std::string out;
  const std::string indent(kIndent, ' ');
  for (const Command& command : kCommands) {
    out += indent;
    // At least two spaces between the usage and what it does.
    if (kIndent + command.Usage.size() + 2 <= kCommandHelpColumn) {
      // A usage of up to 25 characters shares the line: "mode [global|rule|direct]" has exactly
      // 25, and 2 + 25 + 2 = 29. "settings [url URL | secret]" has 27, so its help goes to the
      // next line, at the same column.
      out += padded(command.Usage, kCommandHelpColumn - kIndent);
    } else {
      out.append(command.Usage).append("\n").append(kCommandHelpColumn, ' ');
    }
    out.append(command.Help).append("\n");
  }
  return out;
}

std::string OptionHelp() {
  // The long spellings line up after the short ones; what each option does
  // starts two spaces after the longest.
  std::size_t width = 0;
  // Measures only the options that will be printed. The longest is "--probe-url URL" with 15
  // characters; "--every DURATION" has 16 but no help line, so it doesn't widen the column.
  for (const Option& option : kOptions) {
    if (!option.Help.empty()) width = std::max(width, longWithValue(option).size());
  }
  std::string out;
  for (const Option& option : kOptions) {
    if (option.Help.empty()) continue;
    out.append(kIndent, ' ');
    // Each case fills four characters: blanks, "-i" and two blanks, or "-h, ". With the indent of
    // 2 and the padding to 15 + 2, the help starts at column 23 in every row.
    if (option.Short.empty()) {
      out += "    ";
    } else {
      out.append(option.Short).append(option.Long.empty() ? "  " : ", ");
    }
    out.append(padded(longWithValue(option), width + 2)).append(option.Help).append("\n");
  }
  return out;
}

}  // namespace ctl
