#pragma once

// zorvactl's commands and options, each declared once: the parser, the
// help and the checks of the completion files and the manual page all read
// these tables. A new command or option is one row here, plus its handler
// or its field in `Args`, plus its lines in the manual page and in each
// completion file.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "api/client.h"
#include "ctl/args.h"
#include "ctl/exit.h"
#include "util/error.h"

namespace ctl {

/// One option: its spellings, its value, its help line and what it sets.
struct Option {
  std::string_view Short = {};  // "-i", or empty
  std::string_view Long = {};   // "--match", or empty when the short spelling is the only one shown
  std::string_view Alias = {};  // a further spelling that is taken but never shown, or empty
  std::string_view Value = {};  // the value's name in the help ("ERE"); empty for a flag
  /// Its line under the help's "Options:"; empty when the usage line of
  /// its command tells it.
  std::string_view Help = {};
  bool Everywhere = false;  // taken by every command
  /// The option this one only modifies ("--match" for "-i"): it is taken
  /// where that one is, named by it in a refusal, and needs it given.
  std::string_view Modifies = {};
  /// Stores the option (and its value, empty for a flag) into the
  /// arguments; fails with the usage error of a value it does not take.
  util::Status (*Set)(Args& args, std::string_view value) = nullptr;

  /// The name the help, the completion and the refusals show: the long
  /// spelling, else the short one.
  [[nodiscard]] std::string_view Name() const { return Long.empty() ? Short : Long; }
  [[nodiscard]] bool Spelled(std::string_view word) const {
    return !word.empty() && (word == Short || word == Long || word == Alias);
  }
};

/// One command: its name, its operands, its own options, its help line and
/// its handler.
struct Command {
  std::string_view Name = {};
  std::size_t MinOperands = 0, MaxOperands = 0;
  std::string_view Options = {};  // the names of the options it takes besides those taken everywhere, space-separated
  std::string_view Usage = {};    // its usage in the help: "members GROUP [--names]"
  std::string_view Help = {};     // what it does, in the help
  Fallible<void> (*Run)(const Args& args, const api::Client& client) = nullptr;
  /// In place of Run, for a command that talks to no daemon.
  Fallible<void> (*RunAlone)(const Args& args) = nullptr;
  /// For the commands that test: the probes kept in flight unless
  /// --parallel says otherwise; 0 for the others.
  std::size_t Parallel = 0;
};

[[nodiscard]] std::span<const Command> Commands();
[[nodiscard]] std::span<const Option> Options();

/// The command of that name, or null.
[[nodiscard]] const Command* FindCommand(std::string_view name);

/// The option with that spelling, or null.
[[nodiscard]] const Option* FindOption(std::string_view spelling);

/// Whether `command` takes `option`: every command takes those taken
/// everywhere, and a modifier wherever the option it modifies is taken.
[[nodiscard]] bool Takes(const Command& command, const Option& option);

/// Runs the command of `args` against the daemon; its exit status.
[[nodiscard]] Fallible<void> RunCommand(const Args& args, const api::Client& client);

/// The help's lines for the commands: each usage, and what it does.
[[nodiscard]] std::string CommandHelp();

/// The help's lines for the options that have one.
[[nodiscard]] std::string OptionHelp();

}  // namespace ctl
