#include "step/signal_hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <unistd.h>

namespace step {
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

SignalHub::Ticket mustWatch(std::function<void()> fn) {
  auto ticket = SignalHub::Get().Watch(std::move(fn));
  EXPECT_TRUE(ticket.has_value());
  return ticket.value_or(0);
}

TEST(SignalHubTest, EverySignalReachesEveryWaitingWatcherOnce) {
  for (int signo : {SIGINT, SIGTERM}) {
    Calls a, b;
    mustWatch(a.Bump());
    mustWatch(b.Bump());
    EXPECT_EQ(SignalHub::Get().Waiting(), 2u);

    ASSERT_EQ(::kill(::getpid(), signo), 0);
    ASSERT_TRUE(a.WaitFor(1));
    ASSERT_TRUE(b.WaitFor(1));
    EXPECT_EQ(SignalHub::Get().Waiting(), 0u);

    // Both are gone: a new watcher alone gets the next signal.
    Calls c;
    mustWatch(c.Bump());
    ASSERT_EQ(::kill(::getpid(), signo), 0);
    ASSERT_TRUE(c.WaitFor(1));
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(b.count(), 1);
  }
}

TEST(SignalHubTest, UnwatchedWatcherIsNotCalled) {
  Calls removed, kept;
  SignalHub::Ticket gone = mustWatch(removed.Bump());
  mustWatch(kept.Bump());
  SignalHub::Get().Unwatch(gone);
  SignalHub::Get().Unwatch(gone);  // twice is harmless
  EXPECT_EQ(SignalHub::Get().Waiting(), 1u);

  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  ASSERT_TRUE(kept.WaitFor(1));
  EXPECT_EQ(removed.count(), 0);
}

TEST(SignalHubTest, RetiredWatchersShareOneStandingRegistration) {
  Calls retired, live;
  for (int i = 0; i < 100; ++i) SignalHub::Get().Retire(mustWatch(retired.Bump()));
  mustWatch(live.Bump());
  EXPECT_EQ(SignalHub::Get().Waiting(), 2u);

  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_TRUE(live.WaitFor(1));
  EXPECT_EQ(SignalHub::Get().Waiting(), 0u);  // the standing one went too
  EXPECT_EQ(retired.count(), 0);
}

// The remaining cases end or keep a process alive by a signal's default
// effect, so each runs in a child of its own with a fresh hub.
class SignalHubDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Waits for the signal just sent to end the process; an alarm ends a
// child whose signal was swallowed, failing the expectation.
[[noreturn]] void waitForever() {
  ::alarm(60);
  for (;;) ::pause();
}

TEST_F(SignalHubDeathTest, SignalsDoNotEndTheProcessWhileWatched) {
  EXPECT_EXIT(
      {
        Calls calls;
        mustWatch(calls.Bump());
        mustWatch(calls.Bump());
        ::kill(::getpid(), SIGTERM);
        _exit(calls.WaitFor(2) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SignalHubDeathTest, DefaultEffectIsBackAfterTheLastWatcherRan) {
  EXPECT_EXIT(
      {
        Calls calls;
        mustWatch(calls.Bump());
        ::kill(::getpid(), SIGINT);
        if (!calls.WaitFor(1)) _exit(3);
        ::kill(::getpid(), SIGINT);
        waitForever();
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(SignalHubDeathTest, ASignalRightBehindTheOneTakenIsNotLost) {
  // The second arrives before the dispatcher has handed on the first and
  // put the default back; it must still have the default effect.
  for (int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signo);
    EXPECT_EXIT(
        {
          Calls calls;
          mustWatch(calls.Bump());
          ::kill(::getpid(), signo);
          ::kill(::getpid(), signo);
          waitForever();
        },
        ::testing::KilledBySignal(signo), "");
  }
}

TEST_F(SignalHubDeathTest, DefaultEffectIsBackAfterTheLastUnwatch) {
  EXPECT_EXIT(
      {
        Calls calls;
        SignalHub::Ticket first = mustWatch(calls.Bump());
        SignalHub::Ticket second = mustWatch(calls.Bump());
        SignalHub::Get().Unwatch(first);
        SignalHub::Get().Unwatch(second);
        ::kill(::getpid(), SIGTERM);
        waitForever();
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(SignalHubDeathTest, RetiredWatcherKeepsTheSignalsCaughtUntilTheNext) {
  EXPECT_EXIT(
      {
        ::alarm(60);
        Calls calls;
        SignalHub::Get().Retire(mustWatch(calls.Bump()));
        ::kill(::getpid(), SIGINT);  // would end the process if not caught
        // Taken by the standing registration, which goes with it: the
        // default disposition comes back.
        for (;;) {
          struct sigaction now = {};
          ::sigaction(SIGINT, nullptr, &now);
          if (now.sa_handler == SIG_DFL) break;
          ::usleep(1000);
        }
        _exit(calls.count() == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

extern "C" void exitSeven(int) { _exit(7); }

TEST_F(SignalHubDeathTest, HandlerFoundBeforeIsRestored) {
  EXPECT_EXIT(
      {
        struct sigaction earlier = {};
        earlier.sa_handler = exitSeven;
        sigemptyset(&earlier.sa_mask);
        ::sigaction(SIGTERM, &earlier, nullptr);

        Calls calls;
        mustWatch(calls.Bump());
        ::kill(::getpid(), SIGTERM);
        if (!calls.WaitFor(1)) _exit(3);
        ::kill(::getpid(), SIGTERM);
        waitForever();
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace step
