#include "ctl/command_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace ctl {
namespace {

using Names = std::set<std::string>;

// What a document names: the commands, the options, those of the options
// that take a value and, where the document tells it, each command's own
// options besides those every command takes.
struct Named {
  Names Commands, Options, Valued;
  std::optional<std::map<std::string, Names>> OwnOptions;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The words of "a\nb\nc" as bash writes it in $'...': split at the
// two characters backslash and n.
Names splitWords(const std::string& text, std::string_view between) {
  Names words;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(between, from);
    if (at != from && from < text.size()) words.insert(text.substr(from, at - from));
    if (at == std::string::npos) return words;
    from = at + between.size();
  }
}

std::string firstMatch(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return {};
  return m[1];
}

// completion/zorvactl.bash: the command words offered first, the options
// offered everywhere and per command, and the options whose next word is
// skipped as their value.
Named readBash(const std::string& text) {
  Named named;
  named.Commands = splitWords(firstMatch(text, R"(-z \$command \]\]; then\s*_zorvactl_reply "\$2" "\$cur" <<<\$'([^']*)')"), "\\n");
  const Names everywhere = splitWords(firstMatch(text, R"(local options=\$'([^']*)')"), "\\n");
  named.Options = everywhere;
  named.OwnOptions.emplace();
  for (const std::string& command : named.Commands) (*named.OwnOptions)[command];
  const std::regex own(R"(\n\s*([a-z][a-z |]*)\) options\+=\$'([^']*)' ;;)");
  for (std::sregex_iterator it(text.begin(), text.end(), own), end; it != end; ++it) {
    const Names options = splitWords((*it)[2], "\\n");
    named.Options.insert(options.begin(), options.end());
    for (std::string command : splitWords((*it)[1], "|")) {
      std::erase(command, ' ');
      (*named.OwnOptions)[command].insert(options.begin(), options.end());
    }
  }
  for (std::string option : splitWords(firstMatch(text, R"(case \$word in\s*([^)]*)\))"), "|")) {
    std::erase(option, ' ');
    named.Valued.insert(option);
  }
  return named;
}

// The option lists a zsh or fish file gives per command: `pattern` finds
// the command names (split at `between`) and their options (at spaces).
void readOwnOptions(Named& named, const std::string& text, const std::regex& pattern, std::string_view between) {
  named.OwnOptions.emplace();
  for (const std::string& command : named.Commands) (*named.OwnOptions)[command];
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    const Names options = splitWords((*it)[2], " ");
    named.Options.insert(options.begin(), options.end());
    for (std::string command : splitWords((*it)[1], between)) {
      std::erase(command, ' ');
      (*named.OwnOptions)[command].insert(options.begin(), options.end());
    }
  }
}

// completion/_zorvactl: the same, in zsh's arrays.
Named readZsh(const std::string& text) {
  Named named;
  named.Commands = splitWords(firstMatch(text, R"(local -a commands=\(([^)]*)\))"), " ");
  named.Options = splitWords(firstMatch(text, R"(local -a options=\(([^)]*)\))"), " ");
  readOwnOptions(named, text, std::regex(R"(\n\s*([a-z][a-z |]*)\) options\+=\(([^)]*)\) ;;)"), "|");
  for (std::string option : splitWords(firstMatch(text, R"(case \$word in\s*([^)]*)\))"), "|")) {
    std::erase(option, ' ');
    named.Valued.insert(option);
  }
  return named;
}

// completion/zorvactl.fish: the same, in fish's lists.
Named readFish(const std::string& text) {
  Named named;
  named.Commands = splitWords(firstMatch(text, R"(test -z "\$command"\s*printf '%s\\n' ([^\n]*))"), " ");
  named.Options = splitWords(firstMatch(text, R"(string match -q -- '-\*' \$current\s*printf '%s\\n' ([^\n]*))"), " ");
  readOwnOptions(named, text, std::regex(R"(\n\s*case ([a-z][a-z ]*)\n\s*printf '%s\\n' (-[^\n]*))"), " ");
  named.Valued = splitWords(firstMatch(text, R"(set -l valued ([^\n]*))"), " ");
  return named;
}

// doc/zorvactl.1.in: the first word of each item under COMMANDS; each
// spelling of each item under OPTIONS, those set with .BI taking a value.
Named readManual(const std::string& text) {
  Named named;
  std::istringstream lines(text);
  std::string line, section;
  bool item = false;  // the line after .TP: the item's head
  const std::regex spelling(R"(\\-(\\-)?[a-z](\\-|[a-z])*)");
  auto unescaped = [](std::string word) {
    for (std::size_t at; (at = word.find("\\-")) != std::string::npos;) word.erase(at, 1);
    return word;
  };
  while (std::getline(lines, line)) {
    if (line.starts_with(".SH ")) section = line.substr(4);
    const bool head = item;
    item = line == ".TP";
    if (!head) continue;
    if (section == "COMMANDS") {
      std::istringstream words(line);
      std::string macro, name;
      words >> macro >> name;
      named.Commands.insert(unescaped(name));
    } else if (section == "OPTIONS") {
      for (std::sregex_iterator it(line.begin(), line.end(), spelling), end; it != end; ++it) {
        const std::string option = unescaped(it->str());
        named.Options.insert(option);
        if (line.starts_with(".BI ")) named.Valued.insert(option);
      }
    }
  }
  return named;
}

// What the tables name, in a document's way: the manual page names every
// spelling shown; the completion offers one name an option.
Named fromTables(bool every_spelling) {
  Named named;
  named.OwnOptions.emplace();
  for (const Command& command : Commands()) {
    named.Commands.insert(std::string(command.Name));
    Names& own = (*named.OwnOptions)[std::string(command.Name)];
    for (const Option& option : Options()) {
      if (!option.Everywhere && Takes(command, option)) own.insert(std::string(option.Name()));
    }
  }
  for (const Option& option : Options()) {
    Names spellings;
    if (every_spelling) {
      for (std::string_view s : {option.Short, option.Long}) {
        if (!s.empty()) spellings.insert(std::string(s));
      }
    } else {
      spellings.insert(std::string(option.Name()));
    }
    named.Options.insert(spellings.begin(), spellings.end());
    if (!option.Value.empty()) named.Valued.insert(spellings.begin(), spellings.end());
  }
  return named;
}

TEST(CommandTable, TheCompletionAndTheManualPageNameWhatTheTablesHold) {
  // A further completion file is one more row, with its reader.
  const struct {
    std::string path;
    Named (*read)(const std::string& text);
    bool every_spelling;
  } documents[] = {
      {"completion/zorvactl.bash", readBash, false},
      {"completion/_zorvactl", readZsh, false},
      {"completion/zorvactl.fish", readFish, false},
      {"doc/zorvactl.1.in", readManual, true},
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document.path);
    const std::string text = readFile(std::string(ZORVA_SOURCE_DIR) + "/" + document.path);
    ASSERT_FALSE(text.empty());
    const Named named = document.read(text);
    const Named want = fromTables(document.every_spelling);
    EXPECT_EQ(named.Commands, want.Commands);
    EXPECT_EQ(named.Options, want.Options);
    EXPECT_EQ(named.Valued, want.Valued);
    if (named.OwnOptions) {
      EXPECT_EQ(*named.OwnOptions, *want.OwnOptions);
    }
  }
}

TEST(CommandTable, EveryNameIsOneOptionsOrOneCommands) {
  Names seen;
  for (const Option& option : Options()) {
    ASSERT_NE(option.Set, nullptr) << option.Name();
    for (std::string_view s : {option.Short, option.Long, option.Alias}) {
      if (!s.empty()) {
        EXPECT_TRUE(seen.insert(std::string(s)).second) << s;
      }
    }
    if (!option.Modifies.empty()) {
      EXPECT_NE(FindOption(option.Modifies), nullptr) << option.Name();
    }
  }
  for (const Command& command : Commands()) {
    EXPECT_TRUE((command.Run == nullptr) != (command.RunAlone == nullptr)) << command.Name << ": one handler";
    EXPECT_TRUE(seen.insert(std::string(command.Name)).second) << command.Name;
    EXPECT_LE(command.MinOperands, command.MaxOperands) << command.Name;
    // Its own options are options, taken by name.
    for (const std::string& name : splitWords(std::string(command.Options), " ")) {
      const Option* option = FindOption(name);
      ASSERT_NE(option, nullptr) << command.Name << ": " << name;
      EXPECT_EQ(option->Name(), name) << command.Name;
    }
  }
}

// The column at which `part` starts in `text`, or npos.
std::size_t columnOf(const std::string& text, std::string_view part) {
  const std::size_t at = text.find(part);
  if (at == std::string::npos) return at;
  const std::size_t line = text.rfind('\n', at);
  return line == std::string::npos ? at : at - line - 1;
}

TEST(CommandTable, TheHelpGivesEachCommandAndOptionItsLineInOneColumn) {
  const std::string commands = CommandHelp();
  std::set<std::size_t> columns;
  for (const Command& command : Commands()) {
    EXPECT_EQ(columnOf(commands, command.Usage), 2u) << command.Name;
    columns.insert(columnOf(commands, command.Help));
  }
  EXPECT_EQ(columns.size(), 1u) << commands;
  const std::string options = OptionHelp();
  columns.clear();
  for (const Option& option : Options()) {
    if (option.Help.empty()) continue;
    EXPECT_NE(options.find(option.Name()), std::string::npos) << option.Name();
    columns.insert(columnOf(options, option.Help));
  }
  EXPECT_EQ(columns.size(), 1u) << options;
  EXPECT_EQ(columns.count(std::string::npos), 0u);
}

}  // namespace
}  // namespace ctl
