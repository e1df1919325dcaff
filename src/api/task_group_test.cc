#include "api/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace api {
namespace {

TEST(TaskGroup, NoTasksIsNoError) {
  TaskGroup group;
  EXPECT_TRUE(group.Wait().has_value());
}

TEST(TaskGroup, TasksThatFinishWhileBeingAdded) {
  TaskGroup group;
  group.Add([](TaskDone done) { done({}); });
  group.Add([](TaskDone done) { done(util::Fail("at once")); });
  auto waited = group.Wait();
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().message, "at once");
}

// The tasks report from another thread in an order of the test's choosing:
// the error reported first wins, whatever the order the tasks were added
// in, and the wait lasts until the last task is done.
TEST(TaskGroup, KeepsTheFirstErrorInTimeAndWaitsForAll) {
  std::vector<TaskDone> pending;
  TaskGroup group;
  for (int i = 0; i < 5; ++i) group.Add([&](TaskDone done) { pending.push_back(std::move(done)); });
  ASSERT_EQ(pending.size(), 5u);

  std::atomic<bool> waited = false, early = false;
  std::thread reporter([&] {
    const std::pair<int, const char*> order[] = {
        {3, nullptr}, {4, "first"}, {0, "second"}, {1, nullptr}, {2, "third"}};
    for (auto [task, error] : order) {
      if (task == 2) {
        // Time for a wait that ends too soon to show it; a right one cannot.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        early = waited.load();
      }
      if (error) {
        pending[static_cast<std::size_t>(task)](util::Fail(error));
      } else {
        pending[static_cast<std::size_t>(task)]({});
      }
    }
  });
  auto result = group.Wait();
  waited = true;
  reporter.join();
  EXPECT_FALSE(early) << "the wait ended before the last task";
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "first");
}

// A group going away waits for its tasks, which still hold its callback.
TEST(TaskGroup, OutlivesItsTasks) {
  std::atomic<bool> finished = false;
  std::thread reporter;
  {
    TaskGroup group;
    group.Add([&](TaskDone done) {
      reporter = std::thread([&finished, done = std::move(done)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
        done(util::Fail("late"));
      });
    });
  }
  EXPECT_TRUE(finished.load());
  reporter.join();
}

// Many tasks finishing on many threads at once: each is counted once.
TEST(TaskGroup, ManyConcurrentReports) {
  constexpr int kThreads = 8, kPerThread = 500;
  std::vector<std::thread> threads;
  std::atomic<int> finished = 0;
  {
    TaskGroup group;
    std::vector<std::vector<TaskDone>> batches(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kPerThread; ++i) {
        group.Add([&, t](TaskDone done) { batches[static_cast<std::size_t>(t)].push_back(std::move(done)); });
      }
    }
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (TaskDone& done : batches[static_cast<std::size_t>(t)]) {
          ++finished;
          done({});
        }
      });
    }
    EXPECT_TRUE(group.Wait().has_value());
    EXPECT_EQ(finished.load(), kThreads * kPerThread);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace api
