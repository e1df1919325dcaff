#pragma once

#include <string_view>

#include "util/error.h"

namespace url {

/// Whether a URL text has the shape of the daemon's base URL. Each program
/// words a refusal in its own texts.
enum class BaseUrlShape { Matches, UnknownType };

/// Whether a URL text, already in normalised form, has the shape of a base
/// URL: "http://" or "https://", then at least two characters none of which
/// is a space, tab, line feed, form feed or carriage return, the last an
/// ASCII letter, digit or "_". Never ending in "/" keeps the API's paths
/// appendable. The whole text must match; a line feed ends nothing early.
[[nodiscard]] bool MatchesBaseUrl(std::string_view normalised);

/// The shape of `text` as a base URL, judged on its normalised form; the
/// parser's error when it is no URL reference.
[[nodiscard]] util::Result<BaseUrlShape> CheckBaseUrl(std::string_view text);

}  // namespace url
