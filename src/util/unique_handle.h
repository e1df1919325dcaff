#pragma once

#include <utility>

#include <unistd.h>

namespace util {

/// Sole owner of one operating-system or library handle: let go of when the
/// owner goes, handed on by moving. `Traits` names the handle type
/// (`Handle`), the value that holds nothing (`kNone`) and how a held handle
/// is let go of (`Free`, which reports nothing: an owner with a close that
/// can fail and matters `Release`s the handle and closes it itself).
template <class Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  Handle get() const { return handle_; }
  bool valid() const { return handle_ != Traits::kNone; }
  explicit operator bool() const { return valid(); }

  /// Gives up ownership without letting go of the handle.
  [[nodiscard]] Handle Release() { return std::exchange(handle_, Traits::kNone); }

  /// Lets go of the handle held, if any, and takes `handle`.
  void Reset(Handle handle = Traits::kNone) {
    Handle old = std::exchange(handle_, handle);
    if (old != Traits::kNone) Traits::Free(old);
  }

 private:
  Handle handle_ = Traits::kNone;
};

struct FdTraits {
  using Handle = int;
  static constexpr int kNone = -1;
  // Not retried: the descriptor is gone even when close(2) reports EINTR.
  static void Free(int fd) { ::close(fd); }
};

/// An open file descriptor, closed when its owner goes.
using UniqueFd = UniqueHandle<FdTraits>;

}  // namespace util
