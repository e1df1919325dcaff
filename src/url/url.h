#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace url {

/// The user information of an authority: a user name and, when a ":" was
/// given, a password; both decoded.
struct Userinfo {
  std::string Username;
  std::optional<std::string> Password;
};

/// A stretch of the parsed text: byte offsets into it.
struct Span {
  std::size_t Begin = 0;
  std::size_t End = 0;
  [[nodiscard]] std::string_view Of(std::string_view text) const {
    return text.substr(Begin, End - Begin);
  }
};

/// A URL reference split into its RFC 3986 components, as parsed.
struct Url {
  std::string Scheme;                  // lower case; empty for a relative reference
  std::string Opaque;                  // the rest of "scheme:rest" when no "/" follows the ":"
  std::optional<Userinfo> User;        // set when the authority holds an "@"
  std::optional<std::string> Host;     // host[:port], decoded; set when "//" began an authority
  std::string Path;                    // decoded
  std::string RawPath;                 // the path as typed, when that differs from its default encoding
  std::optional<std::string> RawQuery; // as typed, without the "?"; set when a "?" was given
  std::optional<std::string> Fragment; // decoded, without the "#"; set when a "#" was given
  // Where parts lie in the parsed text, as typed, for writing it out again.
  std::optional<Span> PasswordAt;      // set with a password
  std::optional<Span> HostNameAt;      // set with Host: without port or IPv6 brackets
  Span PathAt;
};

/// Parses `text` as a URL reference. Fails with `parse "<text>": <reason>`,
/// quoting only the text before the first "#" unless the failure lies in
/// the fragment. The quoted text is escaped so that it is safe to show.
[[nodiscard]] util::Result<Url> Parse(std::string_view text);

/// The normalised text form of a URL: the scheme as stored, the host, user
/// information, path and fragment percent-encoded where their syntax needs
/// it (a path whose typed escapes are valid and equivalent as typed), the
/// query as typed, an empty fragment left out.
[[nodiscard]] std::string String(const Url& url);

}  // namespace url
