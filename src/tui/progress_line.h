#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "tui/block.h"

namespace tui {

/// Where and when a ProgressLine draws.
struct ProgressPlace {
  int Fd = -1;                             // drawn only when this is a terminal, cut to its width
  std::string_view Prompt{};               // already written on the line, with no line feed
  std::chrono::milliseconds FirstFrame{};  // a wait shorter than this shows nothing
  bool ClearAlways = false;                // End clears the line even when nothing was drawn
};

/// How far a long wait has come, drawn by a thread of its own on a terminal
/// line, two columns after the place's prompt (or at its start, with none):
/// from the first frame's time on, while tasks are left, the count of
/// finished tasks, a bar and the seconds so far (ProgressText), rewritten in
/// place at most ten times a second and cut to the terminal's width. End
/// puts the line back to the prompt alone. When the descriptor is no
/// terminal nothing at all is written; nor when the wait ends before the
/// first frame, unless the place clears always.
class ProgressLine {
 public:
  ProgressLine(const ProgressPlace& place, std::size_t total);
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

  const int fd_;
  const std::string prompt_;
  const std::chrono::milliseconds first_frame_;
  const std::size_t total_;
  const Clock::time_point started_ = Clock::now();
  std::atomic<std::size_t> done_{0};

  std::mutex mu_;
  std::condition_variable wake_;
  bool ended_ = false;
  bool clear_ = false;  // End erases even when nothing is shown
  std::string drawn_;   // the last frame written; empty while none is shown
  // A terminal that re-wraps on a resize may have spread the last frame
  // over more lines than the cursor's.
  RewrittenLine shown_;

  std::mutex join_mu_;  // End may be called from two threads at once
  std::thread drawer_;
};

}  // namespace tui
