#include "ctl/parse_args.h"

#include <algorithm>
#include <string_view>

#include "ctl/command_table.h"

namespace ctl {
namespace {

// The options the command was given that it does not take, and its number
// of operands.
util::Status checkShape(const Args& args, const std::vector<const Option*>& given) {
  const Command* command = FindCommand(args.Command);
  if (command == nullptr) return util::Fail("unknown command \"" + args.Command + "\"");
  for (const Option* option : given) {
    if (!Takes(*command, *option)) {
      const std::string_view named = option->Modifies.empty() ? option->Name() : option->Modifies;
      return util::Fail("the command " + args.Command + " takes no option " + std::string(named));
    }
  }
  const std::size_t n = args.Operands.size();
  if (n < command->MinOperands) return util::Fail("the command " + args.Command + " needs more arguments");
  if (n > command->MaxOperands) {
    return util::Fail("too many arguments for the command " + args.Command + ": \"" + args.Operands.back() + "\"");
  }
  return {};
}

// A modifier given without the option it modifies.
util::Status checkModifiers(const std::vector<const Option*>& given) {
  for (const Option* option : given) {
    if (option->Modifies.empty()) continue;
    const auto modifies = [&](const Option* other) { return other->Spelled(option->Modifies); };
    if (!std::ranges::any_of(given, modifies)) {
      return util::Fail(std::string(option->Name()) + " needs " + std::string(option->Modifies));
    }
  }
  return {};
}

}  // namespace

util::Result<Args> ParseArgs(const std::vector<std::string>& argv) {
  Args args;
  std::vector<const Option*> given;  // the options of the commands' own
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
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    const Option* option = FindOption(name);
    if (option == nullptr) return util::Fail("unknown option \"" + arg + "\"");
    std::string value;
    if (option->Value.empty()) {
      if (inline_value) return util::Fail("the option " + name + " takes no value");
    } else if (inline_value) {
      value = std::move(*inline_value);
    } else if (i + 1 < argv.size()) {
      value = argv[++i];
    } else {
      return util::Fail("the option " + name + " needs a value");
    }
    TRY(option->Set(args, value));
    if (!option->Everywhere) given.push_back(option);
  }
  if (!words.empty()) {
    args.Command = words.front();
    args.Operands.assign(words.begin() + 1, words.end());
  }
  // Asking for help or the version is never wrong, whatever else is there.
  if (args.Help || args.Version) return args;
  if (args.Command.empty()) return util::Fail("no command given");
  TRY(checkShape(args, given));
  TRY(checkModifiers(given));
  return args;
}

}  // namespace ctl
