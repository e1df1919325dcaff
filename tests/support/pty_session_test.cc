/*
 * Checks PtySession against real shell scripts: typing and output, the child's surroundings, a
 * separate standard error, waits from a mark, signals, inherited descriptors and a failed start.
 * Several scripts print a word and then block in `read`, so the child is known to be up and holds
 * still while the test acts. StartShell serves the tests that need only a script; those that need
 * a size, a directory or a missing program fill in Options themselves.
 */
#include "tests/support/pty_session.h"

#include <dirent.h>
#include <algorithm>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

PtySession StartShell(const std::string& script, std::vector<std::string> env = {},
                      bool separate_stderr = false) {
  PtySession::Options options;
  options.argv = {"/bin/sh", "-c", script};
  // An empty `env` stands for the default environment, so this helper cannot start a child with
  // none at all.
  options.env = env.empty() ? ProgramEnv("/nonexistent") : env;
  options.separate_stderr = separate_stderr;
  auto session = PtySession::Start(options);
  EXPECT_TRUE(session.has_value()) << session.error().message;
  return std::move(*session);
}

TEST(PtySession, TypedLineReachesChildAndExitStatusIsReported) {
  PtySession s = StartShell("echo ready; read line; echo \"got:$line\"; exit 7");
  ASSERT_TRUE(s.WaitFor("ready"));
  // Enter sends a carriage return, which the cooked terminal turns into the newline that ends
  // `read`.
  s.Send("hello world\r");
  // The terminal echoes the typed words as well; the "got:" in front proves that the shell
  // received them.
  ASSERT_TRUE(s.WaitFor("got:hello world"));
  auto status = s.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 7);
  // Later calls give the same status.
  EXPECT_EQ(s.WaitExit(), status);
}

TEST(PtySession, ChildSeesTerminalSizeEnvironmentAndDirectory) {
  TempDir dir;
  PtySession::Options options;
  options.argv = {"/bin/sh", "-c",
                  "test -t 0 && test -t 1 && echo on-tty; stty size; echo \"[$ONLY][$HOME]\"; pwd"};
  options.env = {"ONLY=this", "PATH=/usr/bin:/bin"};
  options.cwd = dir.path();
  options.rows = 24;
  options.cols = 91;
  auto s = PtySession::Start(options);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  ASSERT_TRUE(s->WaitExit().has_value());
  EXPECT_NE(s->Output().find("on-tty"), std::string::npos);
  // stty prints rows first, then columns.
  EXPECT_NE(s->Output().find("24 91"), std::string::npos);
  // HOME is left out of the child's environment, so the empty brackets show that the test's own
  // value did not get through.
  EXPECT_NE(s->Output().find("[this][]"), std::string::npos) << s->Output();
  EXPECT_NE(s->Output().find(dir.path()), std::string::npos);
}

TEST(PtySession, StderrSeparatedOrOnTerminal) {
  const std::string script = "echo to-out; echo to-err >&2";
  PtySession mixed = StartShell(script);
  ASSERT_TRUE(mixed.WaitExit().has_value());
  EXPECT_NE(mixed.Output().find("to-out"), std::string::npos);
  EXPECT_NE(mixed.Output().find("to-err"), std::string::npos);

  PtySession split = StartShell(script, {}, /*separate_stderr=*/true);
  ASSERT_TRUE(split.WaitForStderr("to-err"));
  ASSERT_TRUE(split.WaitExit().has_value());
  EXPECT_NE(split.Output().find("to-out"), std::string::npos);
  EXPECT_EQ(split.Output().find("to-err"), std::string::npos);
  // A pipe does no terminal line-end conversion, so this is a bare "\n" and not "\r\n".
  EXPECT_EQ(split.Stderr(), "to-err\n");
}

TEST(PtySession, WaitForHonoursMarkAndGivesUpWhenChildIsGone) {
  PtySession s = StartShell("echo tick; read x; echo tick; echo tock; read y");
  ASSERT_TRUE(s.WaitFor("tick"));
  const std::size_t mark = s.Mark();
  // The shell is blocked in its first `read`, so the second tick cannot come yet; the first lies
  // before the mark and must not count.
  EXPECT_FALSE(s.WaitFor("tick", mark, std::chrono::milliseconds(200)));
  s.Send("\r");
  ASSERT_TRUE(s.WaitFor("tock", mark, std::chrono::seconds(10)));
  // The \s+ spans the "\r\n" that the cooked terminal puts between the two words.
  EXPECT_TRUE(s.WaitForRegex("ti.k\\s+to.k", mark, std::chrono::seconds(10)));
  s.Send("\r");
  // The child ends without ever printing it: no need to sit out the timeout.
  EXPECT_FALSE(s.WaitFor("never printed", std::chrono::minutes(5)));
}

TEST(PtySession, KillDeliversSignal) {
  // With `exec`, sleep takes the shell's place under the same pid, so the signal and the wait
  // status are those of sleep itself.
  PtySession s = StartShell("echo waiting; exec sleep 600");
  ASSERT_TRUE(s.WaitFor("waiting"));
  s.Kill(SIGTERM);
  auto status = s.WaitExit();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

TEST(PtySession, ChildInheritsNoStrayDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // deliberately without close-on-exec
  // Looked at while the shell waits for a line: a program still being
  // loaded (as right after an exec) holds its loader's files open too.
  PtySession s = StartShell("echo ready; read line");
  ASSERT_TRUE(s.WaitFor("ready"));
  std::vector<std::string> open;
  DIR* dir = opendir(("/proc/" + std::to_string(s.pid()) + "/fd").c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) {
    // Skips the "." and ".." entries.
    if (entry->d_name[0] != '.') open.push_back(entry->d_name);
  }
  closedir(dir);
  close(fds[0]);
  close(fds[1]);
  // readdir promises no order, so the names are sorted before comparing.
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(PtySession, MissingProgramFailsToStart) {
  PtySession::Options options;
  // Such an exec fails only after the fork, in the child, so the checks below show that the reason
  // found its way back to the parent.
  options.argv = {"/nonexistent/program"};
  auto s = PtySession::Start(options);
  ASSERT_FALSE(s.has_value());
  EXPECT_NE(s.error().message.find("/nonexistent/program"), std::string::npos);
  EXPECT_NE(s.error().message.find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace testsupport
