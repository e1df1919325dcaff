#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace url {

/// A URL reference split into its RFC 3986 components, as parsed.
struct Url {
  std::string Scheme;                 // as typed; empty for a relative reference
  std::optional<std::string> User;    // user information, decoded
  std::optional<std::string> Host;    // host[:port] as typed; set when "//" was given
  std::string Path;                   // decoded
  std::string RawPath;                // as typed, when it differs from the default encoding
  std::optional<std::string> RawQuery;
  std::optional<std::string> Fragment;
  std::string Opaque;                 // scheme:rest without "//"
};

/// Parses `text` as a URL reference. Fails with
/// `parse "<text>": <reason>` (the text before the first "#" when the
/// failure lies there).
[[nodiscard]] util::Result<Url> Parse(std::string_view text);

/// The normalised text form of a parsed URL.
[[nodiscard]] std::string String(const Url& url);

}  // namespace url
