#include "url/outgoing.h"

#include "url/url.h"
#include "util/ascii.h"

namespace url {
namespace {

// Whether `c` may stand raw in a path as the daemon's peers send it: an
// unreserved byte, a sub-delimiter, ":", "@", "/", or the "%" of an escape
// (the parser has checked every escape before).
bool MayStandInPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=': case ':': case '@': case '/': case '%':
      return true;
  }
  return false;
}

}  // namespace

util::Result<Outgoing> WriteOutgoing(std::string_view typed) {
  const Url parsed = TRY(Parse(typed));
  Outgoing out;
  out.Scheme = parsed.Scheme;
  if (!parsed.HostNameAt) {
    out.Url = typed;
    out.Shown = typed;
    return out;
  }
  out.HostName = parsed.HostNameAt->Of(typed);

  const Span path = parsed.PathAt;
  out.Url = typed.substr(0, path.Begin);
  for (unsigned char c : path.Of(typed)) {
    if (MayStandInPath(c)) {
      out.Url += static_cast<char>(c);
    } else {
      util::AppendPercentEscape(out.Url, c);
    }
  }
  out.Url += typed.substr(path.End);

  // The password lies before the path, so its place is the same in Url.
  out.Shown = out.Url;
  if (parsed.PasswordAt) {
    out.Shown.replace(parsed.PasswordAt->Begin, parsed.PasswordAt->End - parsed.PasswordAt->Begin, "***");
  }
  return out;
}

}  // namespace url
