#include "tui/progress_line.h"

#include <unistd.h>

#include <system_error>

#include "tui/progress_text.h"
#include "tui/width.h"
#include "util/diag.h"
#include "util/no_color.h"

namespace tui {
namespace {

constexpr auto kFrameGap = std::chrono::milliseconds(100);
constexpr std::string_view kGap = "  ";  // between the prompt and the progress
constexpr std::string_view kEraseRight = "\x1b[K";

}  // namespace

ProgressLine::ProgressLine(const ProgressPlace& place, std::size_t total)
    : fd_(place.Fd), prompt_(place.Prompt), first_frame_(place.FirstFrame), total_(total) {
  if (isatty(fd_) != 1) return;
  clear_ = place.ClearAlways;
  if (total == 0) return;
  try {
    drawer_ = std::thread([this] { Draw(); });
  } catch (const std::system_error&) {
    // No thread to spare: the wait goes on without its progress.
  }
}

ProgressLine::~ProgressLine() { End(); }

void ProgressLine::End() {
  {
    std::lock_guard lock(mu_);
    if (!ended_ && (clear_ || !drawn_.empty())) {
      // The whole line cleared, with whatever a narrowed terminal wrapped
      // of the last frame above it, and the prompt written anew: what
      // follows finds the line, and the cursor, as if nothing had been drawn.
      const std::string wrapped = drawn_.empty() ? std::string() : shown_.Before(TextWidth(prompt_), ColumnsOf(fd_));
      util::WriteAll(fd_, wrapped + "\r" + std::string(kEraseRight) + prompt_);
    }
    ended_ = true;
  }
  wake_.notify_all();
  std::lock_guard join(join_mu_);
  if (drawer_.joinable()) drawer_.join();
}

void ProgressLine::Draw() {
  std::unique_lock lock(mu_);
  if (wake_.wait_until(lock, started_ + first_frame_, [this] { return ended_; })) return;
  do {
    DrawFrame();
  } while (!wake_.wait_for(lock, kFrameGap, [this] { return ended_; }));
}

void ProgressLine::DrawFrame() {
  // Every task finished: the wait is about to end, with nothing left to show.
  const std::size_t done = done_.load(std::memory_order_relaxed);
  if (done >= total_) return;
  // The last column stays free: a line that fills it leaves the cursor
  // waiting to wrap, where erasing to the right takes the last character.
  const std::size_t columns = ColumnsOf(fd_);
  const std::string_view gap = prompt_.empty() ? std::string_view() : kGap;
  const std::size_t before = TextWidth(prompt_) + gap.size();
  if (columns <= before + 1) return;  // no room; a narrowed terminal keeps what it shows
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  std::string frame = "\r" + prompt_;
  frame += gap;
  frame += ProgressText(done, total_, elapsed, columns - before - 1, util::ColourWanted());
  frame += kEraseRight;
  if (frame == drawn_) return;
  const std::size_t width = TextWidth(std::string_view(frame).substr(1));  // after its carriage return
  util::WriteAll(fd_, shown_.Before(width, columns) + frame);
  drawn_ = std::move(frame);
}

}  // namespace tui
