#include "step/progress_line.h"

#include <unistd.h>

#include <system_error>

#include "tui/progress_text.h"
#include "tui/width.h"
#include "util/diag.h"
#include "util/no_color.h"

namespace step {
namespace {

// A quick wait shows nothing, and writes exactly what it always did.
constexpr auto kFirstFrame = std::chrono::milliseconds(500);
constexpr auto kFrameGap = std::chrono::milliseconds(100);
constexpr std::string_view kGap = "  ";  // between the prompt and the progress
constexpr std::string_view kEraseRight = "\x1b[K";

}  // namespace

ProgressLine::ProgressLine(std::string_view prompt, std::size_t total) : prompt_(prompt), total_(total) {
  if (total == 0 || isatty(STDOUT_FILENO) != 1) return;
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
    if (!ended_ && !drawn_.empty()) {
      // The whole line cleared and the prompt written anew: what follows
      // finds the line, and the cursor, as if nothing had been drawn.
      util::WriteOut("\r" + std::string(kEraseRight) + prompt_);
    }
    ended_ = true;
  }
  wake_.notify_all();
  std::lock_guard join(join_mu_);
  if (drawer_.joinable()) drawer_.join();
}

void ProgressLine::Draw() {
  std::unique_lock lock(mu_);
  if (wake_.wait_until(lock, started_ + kFirstFrame, [this] { return ended_; })) return;
  do {
    DrawFrame();
  } while (!wake_.wait_for(lock, kFrameGap, [this] { return ended_; }));
}

void ProgressLine::DrawFrame() {
  // The last column stays free: a line that fills it leaves the cursor
  // waiting to wrap, where erasing to the right takes the last character.
  const std::size_t columns = tui::OutputColumns();
  const std::size_t before = tui::TextWidth(prompt_) + kGap.size();
  if (columns <= before + 1) return;  // no room; a narrowed terminal keeps what it shows
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  std::string frame = "\r" + prompt_;
  frame += kGap;
  frame += tui::ProgressText(done_.load(std::memory_order_relaxed), total_, elapsed, columns - before - 1,
                             util::ColourWanted());
  frame += kEraseRight;
  if (frame == drawn_) return;
  util::WriteOut(frame);
  drawn_ = std::move(frame);
}

}  // namespace step
