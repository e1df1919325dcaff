#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace step {

/// How far a long wait has come, drawn on a terminal after the prompt that
/// was written just before (with no line feed): from half a second on, the
/// count of finished tasks, a bar and the seconds so far, rewritten in place
/// at most ten times a second and cut to the terminal's width. End puts the
/// line back to the prompt alone. When standard output is no terminal, or
/// the wait ends within the half second, nothing at all is written.
class ProgressLine {
 public:
  ProgressLine(std::string_view prompt, std::size_t total);
  ~ProgressLine();  // End, then the drawing thread joined
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// One more task finished; from any thread.
  void Done() { done_.fetch_add(1, std::memory_order_relaxed); }

  /// Erases what was drawn, leaving the cursor after the prompt; nothing is
  /// drawn after it returns. From any thread, any number of times.
  void End();

 private:
  using Clock = std::chrono::steady_clock;

  void Draw();
  void DrawFrame();  // with mu_ held

  const std::string prompt_;
  const std::size_t total_;
  const Clock::time_point started_ = Clock::now();
  std::atomic<std::size_t> done_{0};

  std::mutex mu_;
  std::condition_variable wake_;
  bool ended_ = false;
  std::string drawn_;  // the last frame written; empty while none is shown

  std::mutex join_mu_;  // End may be called from two threads at once
  std::thread drawer_;
};

}  // namespace step
