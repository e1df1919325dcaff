/*
 * Tries RunCapture on small real commands: input passed on and streams kept apart, amounts beyond
 * what a pipe holds, a command that ignores its input and one that overruns its time.
 */
#include "tests/support/run_capture.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

const std::vector<std::string> kEnv = {"PATH=/usr/bin:/bin"};

TEST(RunCapture, FeedsInputAndSeparatesStreams) {
  struct Case {
    std::string input;
    std::string out;
  };
  for (const Case& c : {Case{"abc", "abc|end\n"}, Case{"", "|end\n"}}) {
    // `cat` ends only at end of file, so the empty case also shows that the input gets closed.
    auto r = RunCapture({"/bin/sh", "-c", "cat; echo '|end'; echo oops >&2; exit 3"}, kEnv,
                        c.input);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, "oops\n");
    ASSERT_TRUE(WIFEXITED(r->status));
    EXPECT_EQ(WEXITSTATUS(r->status), 3);
  }
}

TEST(RunCapture, LargeOutputOnBothStreamsDoesNotWedge) {
  // The script reads its input last, so the outputs must be drained while the 1 MiB of input is
  // still stuck.
  auto r = RunCapture(
      {"/bin/sh", "-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; cat >/dev/null"},
      kEnv, std::string(1 << 20, 'x'));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->out.size(), 3000000u);
  EXPECT_EQ(r->err.size(), 2000000u);
}

TEST(RunCapture, CommandThatStopsReadingInputStillFinishes) {
  // 4 MiB does not fit in the pipe, so part of it is still unwritten when the shell exits.
  auto r = RunCapture({"/bin/sh", "-c", "exit 0"}, kEnv, std::string(4 << 20, 'x'));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(WIFEXITED(r->status));
}

TEST(RunCapture, OverrunningCommandIsKilledAndReported) {
  auto r = RunCapture({"/bin/sleep", "600"}, kEnv, "", std::chrono::milliseconds(300));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("did not finish"), std::string::npos);
}

}  // namespace
}  // namespace testsupport
