#include "url/url.h"

#include <algorithm>
#include <cstddef>

#include "url/quote.h"
#include "util/ascii.h"

namespace url {

namespace {

constexpr std::string_view kControlReason = "net/url: invalid control character in URL";

/// The component whose syntax decides which bytes need an escape.
enum class Part { Path, Host, Zone, UserPassword, Fragment };

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHex(char c) { return util::HexDigitValue(c) >= 0; }

unsigned char Unhex(char c) { return static_cast<unsigned char>(util::HexDigitValue(c)); }

bool HasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// Whether `c` must be written as an escape in `part`.
bool ShouldEscape(unsigned char c, Part part) {
  if (IsAlnum(c)) return false;
  if (part == Part::Host || part == Part::Zone) {
    // Sub-delims of a reg-name, plus ":" before the port and the brackets
    // of an IP literal.
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
      case '+': case ',': case ';': case '=': case ':': case '[': case ']':
        return false;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';':
    case '=': case '?': case '@':
      switch (part) {
        case Part::Path:
          // Only "?" would end the path; "/", ";" and "," stay since the
          // path is handled as a whole, not segment by segment.
          return c == '?';
        case Part::UserPassword:
          // ":" separates the password, so it is escaped in either half.
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Part::Fragment:
          return false;
        case Part::Host:
        case Part::Zone:
          return true;
      }
      return true;
  }
  if (part == Part::Fragment) {
    // Sub-delims that were never escaped in fragments; "'" stays escaped.
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ShouldEscape(c, part)) {
      util::AppendPercentEscape(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// Where `part`, a view into `text`, lies in it.
Span SpanOf(std::string_view text, std::string_view part) {
  const auto begin = static_cast<std::size_t>(part.data() - text.data());
  return Span{begin, begin + part.size()};
}

// The host name of "host[:port]" or "[v6]:port" as typed: without port or
// brackets.
std::string_view HostNameOf(std::string_view host) {
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    return close == std::string_view::npos ? host.substr(1) : host.substr(1, close - 1);
  }
  return host.substr(0, host.rfind(':'));
}

std::string EscapeReason(std::string_view escape) { return "invalid URL escape " + Quote(escape); }

// Decodes the escapes of `s` after checking every one of them, and, in a
// host, every plain byte. Fails with the bare reason.
util::Result<std::string> Unescape(std::string_view s, Part part) {
  const bool host = part == Part::Host || part == Part::Zone;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return util::Fail(EscapeReason(s.substr(i, 3)));
      }
      const std::string_view escape = s.substr(i, 3);
      const auto value = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      // A host name may escape only non-ASCII bytes; "%25" introduces the
      // zone of an IPv6 literal.
      if (part == Part::Host && value < 0x80 && escape != "%25") {
        return util::Fail(EscapeReason(escape));
      }
      // A zone may escape what a host could hold anyway, and a space. Bytes
      // past ASCII may stand in it as they are, so their escapes (which the
      // written form uses) are as good.
      if (part == Part::Zone && escape != "%25" && value != ' ' && value < 0x80 &&
          ShouldEscape(value, Part::Host)) {
        return util::Fail(EscapeReason(escape));
      }
      i += 3;
      continue;
    }
    if (host && c < 0x80 && ShouldEscape(c, part)) {
      return util::Fail("invalid character " + Quote(s.substr(i, 1)) + " in host name");
    }
    ++i;
  }
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Whether `s` may be written as it is in `part`: only bytes the syntax
// allows there, escapes included.
bool ValidEncoded(std::string_view s, Part part) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
      case '+': case ',': case ';': case '=': case ':': case '@':
      case '[': case ']':  // not in the grammar, but left alone by browsers
      case '%':
        continue;
    }
    if (ShouldEscape(c, part)) return false;
  }
  return true;
}

// Splits off a leading "scheme:". A text that does not begin with a letter
// has no scheme; a leading ":" is an error.
util::Status SplitScheme(std::string_view text, std::string& scheme, std::string_view& rest) {
  rest = text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return {};
      continue;
    }
    if (c == ':') {
      if (i == 0) return util::Fail("missing protocol scheme");
      scheme = util::ToLowerAscii(text.substr(0, i));
      rest = text.substr(i + 1);
      return {};
    }
    return {};
  }
  return {};
}

// An empty port is allowed: "host:" means the scheme's default.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

util::Result<std::string> ParseHost(std::string_view host) {
  auto port_reason = [](std::string_view port) { return "invalid port " + Quote(port) + " after host"; };
  if (host.starts_with('[')) {
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return util::Fail("missing ']' in host");
    if (!ValidOptionalPort(host.substr(close + 1))) return util::Fail(port_reason(host.substr(close + 1)));
    const std::size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      std::string decoded = TRY(Unescape(host.substr(0, zone), Part::Host));
      decoded += TRY(Unescape(host.substr(zone, close - zone), Part::Zone));
      decoded += TRY(Unescape(host.substr(close), Part::Host));
      return decoded;
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(colon))) return util::Fail(port_reason(host.substr(colon)));
  }
  return Unescape(host, Part::Host);
}

bool ValidUserinfo(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(c)) return true;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$':
      case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case '%': case '@':
        return true;
    }
    return false;
  });
}

// `authority` is a view into `text`.
util::Status ParseAuthority(std::string_view text, std::string_view authority, Url& url) {
  // The last "@" ends the user information, which may hold more of them.
  const std::size_t at = authority.rfind('@');
  const std::string_view typed_host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  url.Host = TRY(ParseHost(typed_host));
  url.HostNameAt = SpanOf(text, HostNameOf(typed_host));
  if (at == std::string_view::npos) return {};

  const std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return util::Fail("net/url: invalid userinfo");
  const std::size_t colon = userinfo.find(':');
  Userinfo user{TRY(Unescape(userinfo.substr(0, colon), Part::UserPassword)), std::nullopt};
  if (colon != std::string_view::npos) {
    const std::string_view password = userinfo.substr(colon + 1);
    user.Password = TRY(Unescape(password, Part::UserPassword));
    url.PasswordAt = SpanOf(text, password);
  }
  url.User = std::move(user);
  return {};
}

// `typed` is a view into `text`.
util::Status SetPath(std::string_view text, std::string_view typed, Url& url) {
  url.Path = TRY(Unescape(typed, Part::Path));
  url.PathAt = SpanOf(text, typed);
  // Kept only when the default encoding would not give back the typed text.
  url.RawPath = Escape(url.Path, Part::Path) == typed ? std::string() : std::string(typed);
  return {};
}

// Everything before the "#"; fails with the bare reason.
util::Result<Url> ParseReference(std::string_view text) {
  if (HasControlByte(text)) return util::Fail(std::string(kControlReason));
  Url url;
  if (text == "*") {
    url.Path = "*";
    url.PathAt = Span{0, 1};
    return url;
  }
  std::string_view rest;
  TRY(SplitScheme(text, url.Scheme, rest));

  // A lone "?" at the end still marks an (empty) query.
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    url.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (!rest.starts_with('/')) {
    if (!url.Scheme.empty()) {
      // A rootless path after a scheme ("mailto:a@b") is kept opaque.
      url.Opaque = rest;
      return url;
    }
    // Else "host:port" would read as a path whose first segment looks
    // like a scheme.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return util::Fail("first path segment in URL cannot contain colon");
    }
  }

  if ((!url.Scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    const std::size_t slash = std::min(authority.find('/'), authority.size());
    rest = authority.substr(slash);
    authority = authority.substr(0, slash);
    TRY(ParseAuthority(text, authority, url));
  }

  TRY(SetPath(text, rest, url));
  return url;
}

std::string Message(std::string_view input, std::string_view reason) {
  return "parse " + Quote(input) + ": " + std::string(reason);
}

std::string EscapedPath(const Url& url) {
  if (!url.RawPath.empty() && ValidEncoded(url.RawPath, Part::Path)) {
    auto decoded = Unescape(url.RawPath, Part::Path);
    if (decoded && *decoded == url.Path) return url.RawPath;
  }
  if (url.Path == "*") return "*";
  return Escape(url.Path, Part::Path);
}

std::string UserString(const Userinfo& user) {
  std::string out = Escape(user.Username, Part::UserPassword);
  if (user.Password) out += ":" + Escape(*user.Password, Part::UserPassword);
  return out;
}

}  // namespace

util::Result<Url> Parse(std::string_view text) {
  const std::size_t hash = text.find('#');
  const std::string_view before = text.substr(0, hash);
  auto url = ParseReference(before);
  if (!url) return util::Fail(Message(before, url.error().message));
  if (hash == std::string_view::npos) return url;

  const std::string_view fragment = text.substr(hash + 1);
  if (HasControlByte(fragment)) return util::Fail(Message(text, kControlReason));
  auto decoded = Unescape(fragment, Part::Fragment);
  if (!decoded) return util::Fail(Message(text, decoded.error().message));
  url->Fragment = std::move(*decoded);
  return url;
}

std::string String(const Url& url) {
  std::string out;
  if (!url.Scheme.empty()) out += url.Scheme + ":";
  if (!url.Opaque.empty()) {
    out += url.Opaque;
  } else {
    const std::string host = url.Host.value_or("");
    const bool authority = url.Host || url.User;
    const bool named = !url.Scheme.empty() || !host.empty() || url.User;
    const bool wrote_authority = authority && named && (!host.empty() || url.User || !url.Path.empty());
    if (wrote_authority) {
      out += "//";
      if (url.User) out += UserString(*url.User) + "@";
      out += Escape(host, Part::Host);
    }
    std::string path = EscapedPath(url);
    // Without an authority in front, a path beginning with "//" would read
    // back as one (after a scheme, one beginning with "///" too), so its
    // second slash is written as an escape.
    if (!wrote_authority && path.starts_with("//") && (!url.Scheme.empty() || !path.starts_with("///"))) {
      path.replace(1, 1, "%2F");
    }
    if (!path.empty() && path[0] != '/' && !host.empty()) out += '/';
    // A relative path whose first segment holds a colon would read back
    // as a scheme.
    if (out.empty() && path.substr(0, path.find('/')).find(':') != std::string::npos) out += "./";
    out += path;
  }
  if (url.RawQuery) out += "?" + *url.RawQuery;
  if (url.Fragment && !url.Fragment->empty()) out += "#" + Escape(*url.Fragment, Part::Fragment);
  return out;
}

}  // namespace url
