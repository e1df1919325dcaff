/*
 * Checks the URL writer against a table of typed URLs and against the parser's own errors. For
 * each row the parse finds where path, password and host name lie, and the test compares the
 * rewritten text, its masked form and the host name. Inputs that do not parse must give the
 * parser's message unchanged.
 */
#include "url/outgoing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/url.h"

namespace url {
namespace {

TEST(OutgoingTest, WritesTheTypedTextWithItsPathEncoded) {
  // The expected host_name is as typed: letter case and escapes such as %25 stay, while port and
  // brackets go.
  struct Case {
    std::string typed, url, shown, host_name;
  };
  // The last "@" of the authority ends the user information, so in user:p@ss@h the password is
  // p@ss, and the "@" in ?a=b@c lies past the authority. An empty password, as in user:@h, still
  // has a span, of length zero, so "***" is inserted there.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:9090/configs", "http://127.0.0.1:9090/configs", "http://127.0.0.1:9090/configs",
       "127.0.0.1"},
      {"http://user@h/configs", "http://user@h/configs", "http://user@h/configs", "h"},
      {"http://user:pw@h:1/configs", "http://user:pw@h:1/configs", "http://user:***@h:1/configs", "h"},
      {"http://user:@h/a b", "http://user:@h/a%20b", "http://user:***@h/a%20b", "h"},
      {"http://user:p@ss@h/x?a=b@c", "http://user:p@ss@h/x?a=b@c", "http://user:***@h/x?a=b@c", "h"},
      {"http://h/x?user:pw@y", "http://h/x?user:pw@y", "http://h/x?user:pw@y", "h"},
      // The scheme and host keep their letter case; query and fragment stay as typed.
      {"HTTP://Daemon.Lan:9/a b?c d#e f", "HTTP://Daemon.Lan:9/a%20b?c d#e f", "HTTP://Daemon.Lan:9/a%20b?c d#e f",
       "Daemon.Lan"},
      {"http://h:9?x://y/a b", "http://h:9?x://y/a b", "http://h:9?x://y/a b", "h"},
      {"http://[::1]:9090/a b", "http://[::1]:9090/a%20b", "http://[::1]:9090/a%20b", "::1"},
      {"http://[fe80::1%25eth0]/", "http://[fe80::1%25eth0]/", "http://[fe80::1%25eth0]/", "fe80::1%25eth0"},
      {"http://h:", "http://h:", "http://h:", "h"},
      {"http:///a b", "http:///a%20b", "http:///a%20b", ""},
      {"//u:pw@h/a b", "//u:pw@h/a%20b", "//u:***@h/a%20b", "h"},
      // Without an authority nothing is written anew.
      {"http:/a b", "http:/a b", "http:/a b", ""},
      {"mailto:u:pw@h", "mailto:u:pw@h", "mailto:u:pw@h", ""},
      {"/a b", "/a b", "/a b", ""},
  };
  for (const Case& c : cases) {
    auto out = WriteOutgoing(c.typed);
    ASSERT_TRUE(out) << c.typed << ": " << out.error().message;
    EXPECT_EQ(out->Url, c.url) << c.typed;
    EXPECT_EQ(out->Shown, c.shown) << c.typed;
    EXPECT_EQ(out->HostName, c.host_name) << c.typed;
  }
  // The parser lowers the scheme in its own field, while Url keeps the typed letters.
  EXPECT_EQ(WriteOutgoing("HTTPS://h")->Scheme, "https");
}

TEST(OutgoingTest, FailsWithTheParsersError) {
  // Each input fails at a different step: the path's escapes, the port, the scheme, and the
  // control byte check made before the scheme is split off.
  for (std::string typed : {"http://h/%zz", "http://h:x/", ":x", "http://h\n/"}) {
    auto out = WriteOutgoing(typed);
    ASSERT_FALSE(out) << typed;
    EXPECT_EQ(out.error().message, Parse(typed).error().message);
  }
}

}  // namespace
}  // namespace url
