#include "model/padded_text.h"

#include <simdjson.h>

#include <utility>

namespace model {

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

PaddedText::PaddedText(std::string text) : text_(std::move(text)) {
  // Writing the padding and cutting it off again leaves it in the buffer,
  // zeroed.
  const std::size_t size = text_.size();
  if (text_.capacity() < size + kJsonPadding) text_.reserve(size + kJsonPadding);
  text_.append(kJsonPadding, '\0');
  text_.resize(size);
}

PaddedText PaddedText::Copy(std::string_view text) {
  std::string copy;
  copy.reserve(text.size() + kJsonPadding);
  copy.assign(text);
  return PaddedText(std::move(copy));
}

}  // namespace model
