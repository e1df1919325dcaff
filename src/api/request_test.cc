#include "api/request.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/descriptors.h"
#include "api/http_proxy.h"
#include "url/url.h"

namespace api {
namespace {

TEST(RequestTest, EscapeSegmentKeepsANameInOneSegment) {
  struct Case {
    std::string name, escaped;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"A B/C", "A%20B%2FC"},
           {"Proxy", "Proxy"},
           {"az-AZ_09.~", "az-AZ_09.~"},
           {"a?b#c%d+e&f=g:h@i;j,k", "a%3Fb%23c%25d%2Be%26f%3Dg%3Ah%40i%3Bj%2Ck"},
           {"香港 01", "%E9%A6%99%E6%B8%AF%2001"},
           {"", ""},
       }) {
    EXPECT_EQ(EscapeSegment(c.name), c.escaped) << c.name;
  }
}

TEST(RequestTest, FormEncode) {
  EXPECT_EQ(FormEncode("https://www.gstatic.com/generate_204"),
            "https%3A%2F%2Fwww.gstatic.com%2Fgenerate_204");
  EXPECT_EQ(FormEncode("a b+c~d"), "a+b%2Bc~d");
}

TEST(RequestTest, MethodWord) {
  EXPECT_EQ(MethodWord("GET"), "Get");
  EXPECT_EQ(MethodWord("PUT"), "Put");
  EXPECT_EQ(MethodWord("PATCH"), "Patch");
}

TEST(RequestTest, AuthorizationValue) {
  struct Case {
    std::string secret, value;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "Bearer"},
           {"s3cret", "Bearer s3cret"},
           {" s3cret\t ", "Bearer  s3cret"},
           {"\t", "Bearer"},
           {"a\tb", "Bearer a\tb"},
           {"密码", "Bearer 密码"},
       }) {
    auto value = AuthorizationValue(c.secret);
    ASSERT_TRUE(value) << c.secret;
    EXPECT_EQ(*value, c.value);
  }
  for (const std::string& secret :
       std::vector<std::string>{"a\nb", "a\r", std::string("x\0y", 3), "\x1f", "top\x7fsecret"}) {
    auto value = AuthorizationValue(secret);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().message, "invalid header field value for \"Authorization\"");
  }
}

TEST(RequestTest, MakeRequestFailsBeforeSending) {
  Client client{"http://127.0.0.1:9090/%zz", "s"};
  auto request = MakeRequest(client, "GET", "/configs");
  ASSERT_FALSE(request);
  auto parsed = url::Parse("http://127.0.0.1:9090/%zz/configs");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(request.error().message, parsed.error().message);

  // The URL is looked at first, then the secret.
  client.Secret = "bad\n";
  EXPECT_EQ(MakeRequest(client, "GET", "/configs").error().message, parsed.error().message);
  client.BaseURL = "http://127.0.0.1:9090";
  EXPECT_EQ(MakeRequest(client, "GET", "/configs").error().message,
            "invalid header field value for \"Authorization\"");
}

// The base URL's path goes out with what may not stand raw in it encoded.
TEST(RequestTest, MakeRequestEncodesTheBasePath) {
  struct Case {
    std::string base, url;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:9090", "http://127.0.0.1:9090/proxies"},
      {"http://127.0.0.1:9090/a b", "http://127.0.0.1:9090/a%20b/proxies"},
      {"http://127.0.0.1:9090/a%20b", "http://127.0.0.1:9090/a%20b/proxies"},
      {"http://127.0.0.1:9090/a%2Fb c", "http://127.0.0.1:9090/a%2Fb%20c/proxies"},
      {"http://127.0.0.1:9090/x\"<>\\^`{|}y", "http://127.0.0.1:9090/x%22%3C%3E%5C%5E%60%7B%7C%7Dy/proxies"},
      {"http://127.0.0.1:9090/caf\xC3\xA9", "http://127.0.0.1:9090/caf%C3%A9/proxies"},
      {"http://127.0.0.1:9090/a!$&'()*+,;=:@~-._b", "http://127.0.0.1:9090/a!$&'()*+,;=:@~-._b/proxies"},
      {"HTTP://127.0.0.1:9090/a b", "HTTP://127.0.0.1:9090/a%20b/proxies"},
  };
  for (const Case& c : cases) {
    auto request = MakeRequest(Client{c.base, ""}, "GET", "/proxies");
    ASSERT_TRUE(request) << c.base << ": " << request.error().message;
    EXPECT_EQ(request->Url, c.url) << c.base;
    EXPECT_EQ(TransportError(*request, "x").message, "Get \"" + c.url + "\": x") << c.base;
  }
}

TEST(RequestTest, TransportErrorNamesMethodAndUrl) {
  auto request = MakeRequest(Client{"http://u:pw@127.0.0.1:9", ""}, "PATCH", "/configs");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Url, "http://u:pw@127.0.0.1:9/configs");
  EXPECT_EQ(TransportError(*request, "Connection refused").message,
            "Patch \"http://u:***@127.0.0.1:9/configs\": Connection refused");
}

// A request to a name takes a socket more than one to an IP address.
TEST(RequestTest, MakeRequestCountsDescriptors) {
  struct Case {
    std::string base;
    long descriptors;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"http://127.0.0.1:9090", 1},
           {"http://[::1]:9090", 1},
           {"http://localhost:9090", 2},
           {"http://daemon.lan", 2},
       }) {
    auto request = MakeRequest(Client{c.base, ""}, "GET", "/configs");
    ASSERT_TRUE(request) << c.base;
    EXPECT_EQ(request->Descriptors, c.descriptors) << c.base;
  }
}

TEST(HttpProxyTest, ChooseProxy) {
  struct Case {
    std::string scheme, host;
    std::map<std::string, std::string> env;
    std::string proxy, no_proxy;
  };
  const std::map<std::string, std::string> all = {
      {"HTTP_PROXY", "http://up:3128"}, {"http_proxy", "http://low:3128"},
      {"HTTPS_PROXY", "http://secure:3128"}, {"NO_PROXY", ".lan"}};
  for (const Case& c : std::initializer_list<Case>{
           {"http", "daemon.example", all, "http://up:3128", ".lan"},
           {"http", "daemon.example", {{"http_proxy", "low:1"}}, "low:1", ""},
           {"http", "daemon.example", {{"HTTP_PROXY", ""}, {"http_proxy", "low:1"}}, "low:1", ""},
           {"https", "daemon.example", all, "http://secure:3128", ".lan"},
           {"https", "daemon.example", {{"HTTP_PROXY", "p:1"}}, "", ""},
           {"http", "daemon.example", {{"no_proxy", "x"}}, "", ""},
           {"http", "127.0.0.1", all, "", ""},
           {"http", "127.9.8.7", all, "", ""},
           {"http", "localhost", all, "", ""},
           {"http", "LocalHost.", all, "", ""},
           {"http", "::1", all, "", ""},
           {"http", "::ffff:127.0.0.1", all, "", ""},
           {"http", "128.0.0.1", all, "http://up:3128", ".lan"},
           {"http", "localhost.example", all, "http://up:3128", ".lan"},
       }) {
    ProxyChoice choice = ChooseProxy(c.scheme, c.host, [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(choice.Proxy, c.proxy) << c.scheme << "://" << c.host;
    EXPECT_EQ(choice.NoProxy, c.no_proxy) << c.scheme << "://" << c.host;
  }
}

TEST(DescriptorsTest, ConnectionBudgetLeavesAReserve) {
  EXPECT_EQ(ConnectionBudget(1024), 960);
  EXPECT_EQ(ConnectionBudget(256), 192);
  EXPECT_EQ(ConnectionBudget(100), 50);
  EXPECT_EQ(ConnectionBudget(1), 1);
  EXPECT_EQ(ConnectionBudget(~std::uint64_t{0}), (1L << 20) - 64);
}

TEST(DescriptorsTest, TheTableHoldsTheLoopsTransfersTheirIdleConnectionsAndTheReserve) {
  struct Case {
    long budget, slots, running, idle, slot;
  };
  for (const Case& c : std::vector<Case>{
           // Two descriptors for each transfer running at once.
           {(1L << 20) - 64, (1L << 20) - 164, 1000, 100, 2164},
           {20000 - 64, 20000 - 164, 1000, 100, 2164},
           {3000, 2900, 100, 100, 364},
           // Fewer slots than that: the slots.
           {2100, 1500, 1000, 100, 1664},
           // Beyond the budget: the budget.
           {2100, 2000, 1000, 100, 2100},
           {960, 860, 1000, 100, 960},
           {192, 144, 1000, 48, 192},
           {1, 1, 1000, 1, 1},
       }) {
    EXPECT_EQ(DescriptorTableSlot(c.budget, c.slots, c.running, c.idle), c.slot)
        << c.budget << " " << c.slots << " " << c.running << " " << c.idle;
  }
}

}  // namespace
}  // namespace api
