#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "util/error.h"

namespace api {

/// What the message of a request failed by a cancelled context ends with.
inline constexpr std::string_view kCanceled = "context canceled";

/// True when `error` is a cancellation: its text ends with kCanceled.
[[nodiscard]] inline bool IsCanceled(const util::Error& error) { return error.message.ends_with(kCanceled); }

/// A cancellation context carried by the cancellable requests. Copies share
/// one state; cancelling any copy cancels them all, once and for good.
class Context {
 public:
  /// A fresh, uncancelled context (the same as Make()).
  Context();

  /// A fresh, uncancelled context, derived from nothing else.
  static Context Make();

  void Cancel() const;
  bool Canceled() const;

  /// Runs `fn` once when the context is cancelled (at once if it already
  /// is). `fn` runs on the cancelling thread and must not block. Returns a
  /// ticket for Unsubscribe.
  std::uint64_t Subscribe(std::function<void()> fn) const;
  /// Forgets a subscription; a callback already running is not waited for.
  void Unsubscribe(std::uint64_t ticket) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace api
