#pragma once

// What this program takes from the interactive program's screens: the
// receiver of Ctrl+C and SIGTERM, and the settings screen's check of a
// base URL. Reached only through here, so that each has one place to be
// pointed at when it moves to a library of its own.

#include <cstdint>
#include <functional>
#include <string>

#include "util/error.h"

namespace ctl {

/// Calls `on_signal` once, on a thread of its own, at the first SIGINT or
/// SIGTERM while it lives; until then neither signal ends the process.
class InterruptWatch {
 public:
  [[nodiscard]] static util::Result<InterruptWatch> Start(std::function<void()> on_signal);
  InterruptWatch(InterruptWatch&& other) noexcept;
  InterruptWatch& operator=(InterruptWatch&&) = delete;
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  ~InterruptWatch();

 private:
  explicit InterruptWatch(std::uint64_t ticket) : ticket_(ticket) {}
  std::uint64_t ticket_;
  bool armed_ = true;
};

/// The settings screen's verdict on a base URL: the parser's error, or
/// "Unknown url type." for a URL not shaped like a base URL.
[[nodiscard]] util::Status CheckBaseUrl(const std::string& text);

}  // namespace ctl
