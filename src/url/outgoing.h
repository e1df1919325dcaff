#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace url {

/// The URL a request goes out to, written from a text as typed: the parse
/// only finds where its parts lie, everything else stays byte for byte.
struct Outgoing {
  std::string Url;       // the path's bytes that may not stand raw there percent-encoded
  std::string Shown;     // Url with a password as "***": the form failure texts show
  std::string Scheme;    // lower case
  std::string HostName;  // without port or IPv6 brackets; empty without an authority
};

/// Writes the outgoing form of `typed`, or fails with the parser's error.
/// A text without an authority ("//host") goes out as typed.
[[nodiscard]] util::Result<Outgoing> WriteOutgoing(std::string_view typed);

}  // namespace url
