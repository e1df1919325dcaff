#pragma once

// What the HTTP layer hands back for a whole answer, and the bounds that
// shape its body.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "model/padded_text.h"
#include "util/error.h"

namespace api {

/// Room a whole answer's body grows with past its end: its padding as a
/// model::PaddedText, made then without moving the body.
inline constexpr std::size_t kBodyPadding = model::kJsonPadding;

/// The largest whole answer's body. A 100,000-entry proxies listing takes
/// 17.6 MB; beyond this the daemon is taken to be broken, and the body
/// is refused rather than grown until a 32-bit address space runs out.
/// The two endless streams are not whole answers and have no such limit.
inline constexpr std::size_t kAnswerMax = std::size_t{64} << 20;

/// An answer read to its end.
struct Answer {
  long Status = 0;
  model::PaddedText Body;
  /// Set when the body broke off part way; Body then holds what arrived.
  std::optional<util::Error> BodyError;
  /// The request's URL as failure texts show it.
  std::string ShownUrl;
};

/// Receives the outcome of a request, on the HTTP layer's thread; must not
/// block.
using AnswerHandler = std::function<void(util::Result<Answer>)>;

}  // namespace api
