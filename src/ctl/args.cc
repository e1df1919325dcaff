/*
 * Turns the argument list into an Args, or into the text of the first usage error met. One loop
 * sorts words from options and checks each option's spelling and value; it also notes the
 * command-specific ones in a side list, because the command may come after its options. Once the
 * command is known, that list and the operand count are checked against a table of command shapes.
 * Help and version skip this second step, so they win over a wrong command but not over a
 * misspelled option.
 */
#include "ctl/args.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace ctl {
namespace {

// Which options and how many operands each command takes.
struct CommandShape {
  std::string_view name;
  std::size_t min_operands, max_operands;
  // Separated by single spaces and without the leading dashes, since takes() splits on ' ' and
  // compares whole words.
  std::string_view options;  // the long options it takes besides --json, --url and --help
};

// A name here also needs a row in RunCommand's table, or it passes the parser and is then refused
// as unknown.
constexpr CommandShape kShapes[] = {
    {"status", 0, 0, ""},
    {"mode", 0, 1, ""},
    {"groups", 0, 0, "names"},
    {"members", 1, 1, "names"},
    {"select", 2, 2, ""},
    {"test", 1, 1, "match"},
    {"best", 1, 1, "match dry-run"},
    {"traffic", 0, 0, "count"},
    {"log", 0, 0, "count level"},
};

const CommandShape* shapeOf(std::string_view name) {
  for (const CommandShape& shape : kShapes) {
    if (shape.name == name) return &shape;
  }
  return nullptr;
}

// Compares word by word, so a part of a name does not count: in "match dry-run" the first space is
// at 5, "match" is compared, then "dry-run" is what remains.
bool takes(const CommandShape& shape, std::string_view option) {
  std::string_view rest = shape.options;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    if (rest.substr(0, space) == option) return true;
    // The last word has no space after it. Without this stop, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

util::Result<std::uint64_t> parseCount(std::string_view text) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character that is no digit, so "1x" parses as 1 with `end` short
  // of the text's end. Empty text, a sign and a number beyond 64 bits fail through `ec`.
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) {
    return util::Fail("--count takes a positive whole number, not \"" + std::string(text) + "\"");
  }
  return n;
}

// The options the command was given that it does not take.
util::Status checkShape(const Args& args, const std::vector<std::string>& given) {
  const CommandShape* shape = shapeOf(args.Command);
  if (shape == nullptr) return util::Fail("unknown command \"" + args.Command + "\"");
  for (const std::string& option : given) {
    if (!takes(*shape, option)) {
      return util::Fail("the command " + args.Command + " takes no option --" + option);
    }
  }
  const std::size_t n = args.Operands.size();
  if (n < shape->min_operands) return util::Fail("the command " + args.Command + " needs more arguments");
  if (n > shape->max_operands) {
    return util::Fail("too many arguments for the command " + args.Command + ": \"" + args.Operands.back() + "\"");
  }
  return {};
}

}  // namespace

util::Result<Args> ParseArgs(const std::vector<std::string>& argv) {
  Args args;
  std::vector<std::string> given;  // the command-specific options, by long name
  bool options_done = false;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (options_done || arg == "-" || !arg.starts_with("-")) {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inline_value;
    // Only long options are split at "=", and at the first one, so "--match=a=b" gives the value
    // "a=b". "--match=" gives an empty value, which still counts as given.
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    auto value = [&]() -> util::Result<std::string> {
      if (inline_value) return *inline_value;
      if (i + 1 >= argv.size()) return util::Fail("the option " + name + " needs a value");
      // Moves the outer loop's index, so the next argument is consumed as the value even when it
      // starts with "-".
      return argv[++i];
    };
    auto flag = [&](bool& field) -> util::Status {
      if (inline_value) return util::Fail("the option " + name + " takes no value");
      field = true;
      return {};
    };
    if (name == "-h" || name == "--help") {
      TRY(flag(args.Help));
    } else if (name == "--version") {
      TRY(flag(args.Version));
    } else if (name == "--json") {
      TRY(flag(args.Json));
    } else if (name == "--names") {
      TRY(flag(args.Names));
      given.push_back("names");
    } else if (name == "--dry-run") {
      TRY(flag(args.DryRun));
      given.push_back("dry-run");
    } else if (name == "-i" || name == "--ignore-case") {
      TRY(flag(args.IgnoreCase));
      // Noted under "match", so whichever command takes --match takes -i too, and a refusal names
      // --match.
      given.push_back("match");
    } else if (name == "--match") {
      args.Match = TRY(value());
      given.push_back("match");
    } else if (name == "--url") {
      args.Url = TRY(value());
    } else if (name == "--count") {
      args.Count = TRY(parseCount(TRY(value())));
      given.push_back("count");
    } else if (name == "--level") {
      args.Level = TRY(value());
      given.push_back("level");
    } else {
      return util::Fail("unknown option \"" + arg + "\"");
    }
  }
  if (!words.empty()) {
    args.Command = words.front();
    args.Operands.assign(words.begin() + 1, words.end());
  }
  // Asking for help or the version is never wrong, whatever else is there.
  if (args.Help || args.Version) return args;
  if (args.Command.empty()) return util::Fail("no command given");
  TRY(checkShape(args, given));
  // Comes after checkShape, so a command that has no --match is refused for that first.
  if (args.IgnoreCase && !args.Match) return util::Fail("-i needs --match");
  return args;
}

}  // namespace ctl
