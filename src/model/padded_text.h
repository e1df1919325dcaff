#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace model {

/// Bytes past a text's end that the JSON parser may read.
inline constexpr std::size_t kJsonPadding = 64;

/// A text with kJsonPadding zeroed bytes past its end, within its own
/// buffer, so that the JSON parser reads it where it lies. Its bytes never
/// live inside the object (the padding alone is longer than that room), so
/// they stay where they are when it moves.
class PaddedText {
 public:
  PaddedText() : PaddedText(std::string()) {}
  /// Takes `text`, growing its buffer only when it holds too little room
  /// past the end: a text grown with the padding in mind moves nothing.
  explicit PaddedText(std::string text);
  /// A padded copy of `text`.
  static PaddedText Copy(std::string_view text);

  std::string_view View() const { return text_; }
  std::size_t size() const { return text_.size(); }

 private:
  std::string text_;
};

}  // namespace model
