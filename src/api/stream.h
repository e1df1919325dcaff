#pragma once

#include <cstddef>
#include <string_view>

#include "util/error.h"

namespace api {

/// An open answer body, read at the caller's pace. Destroying it closes the
/// request.
class Stream {
 public:
  virtual ~Stream() = default;
  /// Blocks until some bytes arrive; returns how many were put in `buf`,
  /// 0 at the end of the body, or an error ("context canceled" once the
  /// request's context is cancelled).
  [[nodiscard]] virtual util::Result<std::size_t> Read(char* buf, std::size_t size) = 0;
  /// The answer's HTTP status; 0 when not known.
  [[nodiscard]] virtual long Status() const { return 0; }
  /// The request's URL as failure texts show it; empty when not known.
  [[nodiscard]] virtual std::string_view ShownUrl() const { return {}; }
};

}  // namespace api
