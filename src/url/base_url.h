#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace step {

/// Whether a URL text, already in normalised form, has the shape of a base
/// URL: "http://" or "https://", then at least two characters none of which
/// is a space, tab, line feed, form feed or carriage return, the last an
/// ASCII letter, digit or "_". Never ending in "/" keeps the API's paths
/// appendable. The whole text must match; a line feed ends nothing early.
[[nodiscard]] bool matchesBaseUrl(std::string_view normalised);

/// The check of the base URL prompt: the parser's error when `text` is no
/// URL reference, "Unknown url type." when its normalised form is not
/// shaped like a base URL.
[[nodiscard]] util::Status ValidateUrl(const std::string& text);

}  // namespace step
