// zorvactl's completion through each shell itself: an interactive bash,
// zsh and fish on a pseudo-terminal, the completion file loaded as the
// shell loads an installed one, a line typed with Tab, and the line as the
// shell then holds it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/patience.h"
#include "tests/support/pty_session.h"
#include "tests/support/settings.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Patience;
using testsupport::Wait;

// Names with spaces, both quotes, "$", an emoji and ":".
const std::string kListing =
    R"({"proxies":{)"
    R"("Sel":{"type":"Selector","now":"A B","all":["Tokyo Nodes","it's","say \"hi\"","😀 e","x:y z","$HOME"]},)"
    R"("US:West":{"type":"Selector","now":"A B","all":["A B"]},)"
    R"("GLOBAL":{"type":"Selector","now":"Sel","all":["Sel","US:West"]}}})";

// A shell as a user starts it, and the line that loads the completion from
// the tree as the shell loads an installed one, and binds Ctrl+T to print
// the line being edited between "<<" and ">>".
struct Shell {
  std::string name;
  std::vector<std::string> argv;
  std::string setup;
};

std::vector<Shell> Shells() {
  const std::string dir = ZORVACTL_COMPLETION_DIR;
  return {
      {"bash", {"bash", "--norc", "--noprofile", "-i"},
       "PS1='$ '; source " + dir + "/zorvactl.bash; bind -x '\"\\C-t\": printf \"<<%s>>\\n\" \"$READLINE_LINE\"'"},
      // Whatever COMP_WORDBREAKS holds: here without ":".
      {"bash, \":\" no word break", {"bash", "--norc", "--noprofile", "-i"},
       "PS1='$ '; COMP_WORDBREAKS=${COMP_WORDBREAKS//:}; source " + dir +
           "/zorvactl.bash; bind -x '\"\\C-t\": printf \"<<%s>>\\n\" \"$READLINE_LINE\"'"},
      {"zsh", {"zsh", "-f", "-i"},
       "PS1='$ '; fpath=(" + dir + " $fpath); autoload -Uz compinit; compinit -u -D; "
       "_show() { print -r -- \"<<$BUFFER>>\" }; zle -N _show; bindkey '^T' _show"},
      {"fish", {"fish", "--no-config", "-i"},
       "set fish_complete_path " + dir + " $fish_complete_path; function fish_prompt; echo -n '$ '; end; "
       "bind \\ct 'echo \"<<\"(commandline)\">>\"'"},
  };
}

bool Installed(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testsupport::StandinDaemon::Start(
        {}, R"({"listing_hex":")" + testsupport::ListingHex(kListing) + R"("})");
    ASSERT_TRUE(started) << started.error().message;
    daemon_.emplace(std::move(*started));
    ASSERT_TRUE(testsupport::WriteSettings(home_.path(), daemon_->BaseUrl(), ""));
    // The program found by its name, as an installed one is.
    fs::create_directory(home_.path() + "/bin");
    fs::create_symlink(testsupport::ZorvactlPath(), home_.path() + "/bin/zorvactl");
  }

  // The line `shell` holds once `typed` (with its Tabs) has been typed.
  std::string LineAfter(const Shell& shell, const std::string& typed) {
    std::vector<std::string> env = testsupport::ProgramEnv(home_.path());
    for (std::string& var : env) {
      if (var.starts_with("PATH=")) var = "PATH=" + home_.path() + "/bin:" + var.substr(5);
    }
    auto session = testsupport::PtySession::Start({.argv = shell.argv, .env = env, .cwd = home_.path()});
    if (!session) return "(the shell did not start: " + session.error().message + ")";
    // Quoted apart, so that only the echo's output holds the word whole.
    session->Send(shell.setup + "; echo RE''ADY\n");
    if (!session->WaitFor("READY\r\n", 0, Patience(Wait::Start))) return "(not ready) " + session->Output();
    const std::size_t mark = session->Mark();
    session->Send(typed + "\x14");
    if (!session->WaitForRegex("<<[^\\n]*>>\r\n", mark, Patience())) return "(no line) " + session->Output().substr(mark);
    const std::string out = session->Output().substr(mark);
    const std::size_t start = out.rfind("<<");
    return out.substr(start + 2, out.find(">>\r\n", start) - start - 2);
  }

  testsupport::TempDir home_;
  std::optional<testsupport::StandinDaemon> daemon_;
};

TEST_F(Completion, ThroughEachShell) {
  struct Case {
    std::string typed;
    std::string want;       // bash's and, unless given below, zsh's and fish's
    std::string want_fish;  // fish writes a ' inside single quotes as \'
  };
  const Case cases[] = {
      {"zorvactl st\t", "zorvactl status ", ""},
      {"zorvactl mode d\t", "zorvactl mode direct ", ""},
      {"zorvactl sett\t", "zorvactl settings ", ""},
      {"zorvactl settings s\t", "zorvactl settings secret ", ""},
      {"zorvactl log --level w\t", "zorvactl log --level warning ", ""},
      {"zorvactl best Sel --d\t", "zorvactl best Sel --dry-run ", ""},
      {"zorvactl groups --max-time 5 --m\t", "zorvactl groups --max-time 5 --max-time ", ""},
      {"zorvactl best --max-time 5 S\t", "zorvactl best --max-time 5 Sel ", ""},
      {"zorvactl select Sel T\t", "zorvactl select Sel Tokyo\\ Nodes ", ""},
      {"zorvactl select Sel 'T\t", "zorvactl select Sel 'Tokyo Nodes' ", ""},
      {"zorvactl select Sel \"T\t", "zorvactl select Sel \"Tokyo Nodes\" ", ""},
      {"zorvactl select Sel it\t", "zorvactl select Sel it\\'s ", ""},
      {"zorvactl select Sel 'it\t", "zorvactl select Sel 'it'\\''s' ", "zorvactl select Sel 'it\\'s' "},
      {"zorvactl select Sel \"it\t", "zorvactl select Sel \"it's\" ", ""},
      {"zorvactl select Sel \"say\t", "zorvactl select Sel \"say \\\"hi\\\"\" ", ""},
      {"zorvactl select Sel 😀\t", "zorvactl select Sel 😀\\ e ", ""},
      {"zorvactl select Sel x:\t", "zorvactl select Sel x:y\\ z ", ""},
      {"zorvactl members US:W\t", "zorvactl members US:West ", ""},
      {"zorvactl select 'US:W\t", "zorvactl select 'US:West' ", ""},
      {"zorvactl select US:West \t", "zorvactl select US:West A\\ B ", ""},
      {"zorvactl select -- Sel T\t", "zorvactl select -- Sel Tokyo\\ Nodes ", ""},
      // The names come from the daemon that --url names.
      {"zorvactl --url http://127.0.0.1:1 members S\t", "zorvactl --url http://127.0.0.1:1 members S", ""},
      {"zorvactl --url " + daemon_->BaseUrl() + " members S\t",
       "zorvactl --url " + daemon_->BaseUrl() + " members Sel ", ""},
  };
  for (const Shell& shell : Shells()) {
    SCOPED_TRACE(shell.name);
    if (!Installed(shell.argv[0])) {
      std::cout << "[  SKIPPED ] " << shell.name << ": " << shell.argv[0] << " is not installed here\n";
      continue;
    }
    for (const Case& c : cases) {
      const std::string want = shell.name == "fish" && !c.want_fish.empty() ? c.want_fish : c.want;
      EXPECT_EQ(LineAfter(shell, c.typed), want) << c.typed;
    }
  }
}

}  // namespace
