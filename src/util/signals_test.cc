#include "util/signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <unistd.h>

namespace util {
namespace {

/// Counts watcher calls; lets the test wait for a count.
class Calls {
 public:
  std::function<void()> Bump() {
    return [this] {
      std::lock_guard lock(mu_);
      ++count_;
      cv_.notify_all();
    };
  }
  // Generous: the dispatcher thread may be slow to run on a loaded machine.
  bool WaitFor(int want) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return count_ >= want; });
  }
  int count() {
    std::lock_guard lock(mu_);
    return count_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

SignalWatch mustWatch(std::function<void()> fn) {
  auto watch = SignalWatch::Start(std::move(fn));
  EXPECT_TRUE(watch.has_value());
  return std::move(*watch);
}

// Watchers whose callbacks stay past their handles, as the latency test's.
void mustKeep(std::function<void()> fn) { mustWatch(std::move(fn)).Keep(); }

// Waits until the dispatcher has put `signo`'s disposition back to the
// default, as it does once nobody waits any more.
bool waitForDefault(int signo) {
  for (int i = 0; i < 60000; ++i) {
    struct sigaction now = {};
    ::sigaction(signo, nullptr, &now);
    if (now.sa_handler == SIG_DFL) return true;
    ::usleep(1000);
  }
  return false;
}

TEST(SignalWatchTest, EverySignalReachesEveryWaitingWatcherOnce) {
  for (int signo : {SIGINT, SIGTERM}) {
    Calls a, b;
    mustKeep(a.Bump());
    SignalWatch held = mustWatch(b.Bump());

    ASSERT_EQ(::kill(::getpid(), signo), 0);
    ASSERT_TRUE(a.WaitFor(1));
    ASSERT_TRUE(b.WaitFor(1));

    // Both are gone: a new watcher alone gets the next signal.
    Calls c;
    mustKeep(c.Bump());
    ASSERT_EQ(::kill(::getpid(), signo), 0);
    ASSERT_TRUE(c.WaitFor(1));
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(b.count(), 1);
  }
}

TEST(SignalWatchTest, EndedWatchersAreNotCalledAndGoWithTheNextSignal) {
  Calls ended, live;
  for (int i = 0; i < 100; ++i) (void)mustWatch(ended.Bump());
  SignalWatch moved = mustWatch(ended.Bump());
  { SignalWatch taker = std::move(moved); }  // ends once, with its last holder
  SignalWatch held = mustWatch(live.Bump());

  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_TRUE(live.WaitFor(1));
  EXPECT_EQ(ended.count(), 0);
  // Nobody waits any more, the ended ones included.
  EXPECT_TRUE(waitForDefault(SIGTERM));
}

// The remaining cases end or keep a process alive by a signal's default
// effect, so each runs in a child of its own with a fresh hub.
class SignalsDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Waits for the signal just sent to end the process; an alarm ends a
// child whose signal was swallowed, failing the expectation.
[[noreturn]] void waitForever() {
  ::alarm(60);
  for (;;) ::pause();
}

TEST_F(SignalsDeathTest, SignalsDoNotEndTheProcessWhileWatched) {
  EXPECT_EXIT(
      {
        Calls calls;
        mustKeep(calls.Bump());
        mustKeep(calls.Bump());
        ::kill(::getpid(), SIGTERM);
        _exit(calls.WaitFor(2) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SignalsDeathTest, DefaultEffectIsBackAfterTheLastWatcherRan) {
  EXPECT_EXIT(
      {
        Calls calls;
        mustKeep(calls.Bump());
        ::kill(::getpid(), SIGINT);
        if (!calls.WaitFor(1)) _exit(3);
        ::kill(::getpid(), SIGINT);
        waitForever();
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(SignalsDeathTest, ASignalRightBehindTheOneTakenIsNotLost) {
  // The second arrives before the dispatcher has handed on the first and
  // put the default back; it must still have the default effect.
  for (int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signo);
    EXPECT_EXIT(
        {
          Calls calls;
          mustKeep(calls.Bump());
          ::kill(::getpid(), signo);
          ::kill(::getpid(), signo);
          waitForever();
        },
        ::testing::KilledBySignal(signo), "");
  }
}

TEST_F(SignalsDeathTest, EndedWatcherKeepsTheSignalsCaughtUntilTheNext) {
  EXPECT_EXIT(
      {
        ::alarm(60);
        Calls calls;
        (void)mustWatch(calls.Bump());
        ::kill(::getpid(), SIGINT);  // would end the process if not caught
        // Taken by the ended watcher's registration, which goes with it:
        // the default disposition comes back.
        if (!waitForDefault(SIGINT)) _exit(4);
        _exit(calls.count() == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// The repair's output is standard output's; the child sends it to standard
// error, where the expectation looks.
TEST_F(SignalsDeathTest, EndingSignalShowsTheHiddenCursorFirst) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        CursorGuard cursor = GuardHiddenCursor("<cursor shown>");
        ::kill(::getpid(), SIGHUP);
        waitForever();
      },
      ::testing::KilledBySignal(SIGHUP), "<cursor shown>");
}

TEST_F(SignalsDeathTest, RepairRegisteredWhileWatchedStillComesWhenNobodyWaits) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        Calls calls;
        mustKeep(calls.Bump());
        CursorGuard cursor = GuardHiddenCursor("<cursor shown>");
        ::kill(::getpid(), SIGTERM);
        if (!calls.WaitFor(1)) _exit(3);
        ::kill(::getpid(), SIGTERM);
        waitForever();
      },
      ::testing::KilledBySignal(SIGTERM), "<cursor shown>");
}

TEST_F(SignalsDeathTest, EndedCursorGuardShowsNothing) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        { CursorGuard cursor = GuardHiddenCursor("<cursor shown>"); }
        ::kill(::getpid(), SIGHUP);
        waitForever();
      },
      ::testing::KilledBySignal(SIGHUP), "^$");
}

extern "C" void exitSeven(int) { _exit(7); }

TEST_F(SignalsDeathTest, HandlerFoundBeforeIsRestored) {
  EXPECT_EXIT(
      {
        struct sigaction earlier = {};
        earlier.sa_handler = exitSeven;
        sigemptyset(&earlier.sa_mask);
        ::sigaction(SIGTERM, &earlier, nullptr);

        Calls calls;
        mustKeep(calls.Bump());
        ::kill(::getpid(), SIGTERM);
        if (!calls.WaitFor(1)) _exit(3);
        ::kill(::getpid(), SIGTERM);
        waitForever();
      },
      ::testing::ExitedWithCode(7), "");
}

// Standard output a pipe whose reader goes away, SIGPIPE ignored as a
// service manager starts its services: the watch tells at once, before any
// write, and the end comes by SIGPIPE, the hidden cursor shown first (on
// standard error here, the only place left to see it).
TEST_F(SignalsDeathTest, AGoneReaderIsSeenAndEndsTheProcessBySigpipe) {
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        if (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0) _exit(3);
        ::close(ends[1]);
        CursorGuard cursor = GuardHiddenCursor("<cursor shown>");
        Calls gone;
        ReaderWatch watch(gone.Bump());
        ::close(ends[0]);
        if (!gone.WaitFor(1)) _exit(4);
        ::dup2(2, 1);
        EndForGoneReader();
      },
      ::testing::KilledBySignal(SIGPIPE), "<cursor shown>");
}

TEST_F(SignalsDeathTest, AWatchEndedWhileTheReaderStaysTellsNothing) {
  EXPECT_EXIT(
      {
        // Standard output comes back before the end, which may write to it.
        const int out = ::dup(1);
        int ends[2];
        if (out < 0 || ::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0) _exit(3);
        Calls gone;
        { ReaderWatch watch(gone.Bump()); }
        ::close(ends[0]);
        ::usleep(100 * 1000);
        ::dup2(out, 1);
        _exit(gone.count() == 0 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace util
