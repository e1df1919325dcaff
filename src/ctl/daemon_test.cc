#include "ctl/daemon.h"

#include <gtest/gtest.h>

namespace ctl {
namespace {

TEST(HideCredentials, ThePasswordAsWrittenAndALongEnoughSecret) {
  struct Case {
    std::string message, url, secret, want;
  };
  // The password is matched as the URL writes it, so p%40w needs no decoding. The five-character
  // tok3n is hidden at both places, the three-character abc is kept.
  const Case cases[] = {
      {"parse \"http://u:p%40w@h x:1\": bad", "http://u:p%40w@h x:1", "", "parse \"http://u:***@h x:1\": bad"},
      // The authority ends at the first "/": an "@" in the path is no user information.
      {"Get \"http://h:1/a:b@c\"", "http://h:1/a:b@c", "", "Get \"http://h:1/a:b@c\""},
      {"Get \"http://u@h:1\"", "http://u@h:1", "", "Get \"http://u@h:1\""},
      {"Get \"http://u:@h:1\"", "http://u:@h:1", "", "Get \"http://u:@h:1\""},
      {"401: Bearer tok3n, Bearer tok3n", "http://h:1", "tok3n", "401: Bearer ***, Bearer ***"},
      {"401: Bearer abc", "http://h:1", "abc", "401: Bearer abc"},
      {"no scheme :pw@ here", "u:pw@h", "", "no scheme :pw@ here"},
  };
  for (const Case& c : cases) EXPECT_EQ(HideCredentials(c.message, c.url, c.secret), c.want) << c.url;
}

// The status comes from what the failure is, whatever its words say.
TEST(Changed, NoAnswerIsTheDaemonMissingEveryOtherFailureIsARefusal) {
  using util::ErrorKind;
  struct Case {
    util::Error error;
    int status;
    std::string message = {};  // empty: the error's own
  };
  const Case cases[] = {
      {{"Put \"http://h:1/proxies/G\": Connection refused", ErrorKind::NoAnswer}, kNoDaemon},
      {{"Patch \"http://h:1/configs\": timeout", ErrorKind::NoAnswer}, kNoDaemon},
      {{"connection refused", ErrorKind::NoAnswer}, kNoDaemon},
      {{"Put \"http://h:1/proxies/G\": looks unanswered", ErrorKind::Refused, 400, "http://h:1/proxies/G"}, kFailed},
      {{"Put \"http://h:1/x\": invalid header field value", ErrorKind::Other}, kFailed},
      // A refused secret: the daemon is as good as not there.
      {{"401: Unauthorized", ErrorKind::Refused, 401, "http://h:1/proxies/G"}, kNoDaemon,
       "Put \"http://h:1/proxies/G\": 401: Unauthorized"},
      {{"403: no", ErrorKind::Refused, 403, "http://h:1/proxies/G"}, kNoDaemon, "Put \"http://h:1/proxies/G\": 403: no"},
  };
  for (const Case& c : cases) {
    auto changed = Changed("PUT", std::unexpected(c.error));
    ASSERT_FALSE(changed) << c.error.message;
    EXPECT_EQ(changed.error().Code, c.status) << c.error.message;
    EXPECT_EQ(changed.error().Message, c.message.empty() ? c.error.message : c.message);
  }
  EXPECT_TRUE(Changed("PUT", {}));
}

}  // namespace
}  // namespace ctl
