#include "url/url.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

struct Case {
  std::string text;
  std::string expected;  // the normalised form, or the error message
};

// Texts that parse, with their normalised form.
const Case kNormalised[] = {
    // The default base URL and its neighbours.
    {"http://127.0.0.1:9090", "http://127.0.0.1:9090"},
    {"http://127.0.0.1:9090/", "http://127.0.0.1:9090/"},
    {"http://127.0.0.1:9090/api", "http://127.0.0.1:9090/api"},
    {"HTTP://127.0.0.1:9090", "http://127.0.0.1:9090"},
    {"hTTpS://Example.COM/X", "https://Example.COM/X"},
    {"ftp://x.y", "ftp://x.y"},
    {"h+t.t-p://x", "h+t.t-p://x"},
    // Nothing, or almost nothing.
    {"", ""},
    {"#", ""},
    {"?", "?"},
    {"*", "*"},
    {"//", ""},
    {"http://", "http:"},
    // Query: as typed, a lone "?" kept.
    {"http://x/?a b", "http://x/?a b"},
    {"http://x/?", "http://x/?"},
    {"http://ab?", "http://ab?"},
    {"http://x?#", "http://x?"},
    {"http://x/a?b?", "http://x/a?b?"},
    {"http://x/?%zz&a=%", "http://x/?%zz&a=%"},
    {"http://127.0.0.1:9090/proxies/A%20B/delay?timeout=5000&url=https%3A%2F%2Fexample.com%2Fgenerate_204",
     "http://127.0.0.1:9090/proxies/A%20B/delay?timeout=5000&url=https%3A%2F%2Fexample.com%2Fgenerate_204"},
    // Fragment: decoded and encoded again, an empty one left out.
    {"http://x#frag", "http://x#frag"},
    {"http://x#", "http://x"},
    {"http://x/#", "http://x/"},
    {"http://x#a b", "http://x#a%20b"},
    {"http://x#%41", "http://x#A"},
    {"http://x#a/b?c!(*)", "http://x#a/b?c!(*)"},
    {"http://x#it's", "http://x#it%27s"},
    {"http://x#a#b", "http://x#a%23b"},
    // Opaque: a scheme without "/" after the colon; the rest is not decoded.
    {"mailto:a@b", "mailto:a@b"},
    {"http:foo", "http:foo"},
    {"http:abc", "http:abc"},
    {"http:%zz", "http:%zz"},
    {"localhost:9090", "localhost:9090"},
    {"http:?q", "http:?q"},
    // "//" and the authority.
    {"//host/path", "//host/path"},
    {"///x", "///x"},
    {"http:///x", "http:///x"},
    {"http:/x", "http:/x"},
    {"http://x:", "http://x:"},
    {"http://[::1]:9090", "http://[::1]:9090"},
    {"http://[::1]", "http://[::1]"},
    {"http://[fe80::1%25en0]:80/", "http://[fe80::1%25en0]:80/"},
    {"http://[fe80::1%25%65n%200]/", "http://[fe80::1%25en%200]/"},
    {"http://b%C3%BCcher.de/", "http://b%C3%BCcher.de/"},
    {"http://bücher.de/", "http://b%C3%BCcher.de/"},
    {"http://a!$&'()*+,;=b/", "http://a!$&'()*+,;=b/"},
    // User information.
    {"http://user:pass@host", "http://user:pass@host"},
    {"http://user@host", "http://user@host"},
    {"http://user:@host", "http://user:@host"},
    {"http://@host", "http://@host"},
    {"http://us%3Aer:p%40ss@host", "http://us%3Aer:p%40ss@host"},
    {"http://a@b@host", "http://a%40b@host"},
    {"http://a!$&'()*+,;=~.-_%20:x@host", "http://a%21$&%27%28%29%2A+,;=~.-_%20:x@host"},
    // Path: decoded; typed escapes kept when valid and equivalent.
    {"http://x/a b", "http://x/a%20b"},
    {"http://x/%41", "http://x/%41"},
    {"http://x/%7e", "http://x/%7e"},
    {"http://x/a%2Fb", "http://x/a%2Fb"},
    {"http://x/a%3Fb", "http://x/a%3Fb"},
    {"http://x/a%20b c", "http://x/a%20b%20c"},
    {"http://x/a;b,c:d@e&f=g+h$i~", "http://x/a;b,c:d@e&f=g+h$i~"},
    {"http://x/*[a]!'()", "http://x/*[a]!'()"},
    {"http://x/\"<>\\^`{|}", "http://x/%22%3C%3E%5C%5E%60%7B%7C%7D"},
    {"http://x/proxies/%F0%9F%87%AD%F0%9F%87%B0", "http://x/proxies/%F0%9F%87%AD%F0%9F%87%B0"},
    {"http://x/proxies/🇭🇰 香港", "http://x/proxies/%F0%9F%87%AD%F0%9F%87%B0%20%E9%A6%99%E6%B8%AF"},
    {"http://x/%00%ff", "http://x/%00%ff"},
    // Relative references.
    {"example.com", "example.com"},
    {"a/b:c", "a/b:c"},
    {"./a:b", "./a:b"},
    {"/a b?c#d", "/a%20b?c#d"},
};

TEST(Url, NormalisesWhatParses) {
  for (const auto& c : kNormalised) {
    auto parsed = url::Parse(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(url::String(*parsed), c.expected) << c.text;
  }
}

// The normalised form is a fixed point: it parses to itself.
TEST(Url, NormalisedFormParsesToItself) {
  for (const auto& c : kNormalised) {
    auto again = url::Parse(c.expected);
    ASSERT_TRUE(again) << c.expected << ": " << again.error().message;
    EXPECT_EQ(url::String(*again), c.expected) << c.text;
  }
}

TEST(Url, RejectsMalformedTexts) {
  const Case cases[] = {
      {"127.0.0.1:9090", R"(parse "127.0.0.1:9090": first path segment in URL cannot contain colon)"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"_x:8080/a", R"(parse "_x:8080/a": first path segment in URL cannot contain colon)"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"://x", R"(parse "://x": missing protocol scheme)"},
      // Escapes, wherever they are decoded.
      {"http://x/%zz", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      {"http://x/a%2", R"(parse "http://x/a%2": invalid URL escape "%2")"},
      {"http://x/a%", R"(parse "http://x/a%": invalid URL escape "%")"},
      {"http://x/%zé", R"(parse "http://x/%zé": invalid URL escape "%z\xc3")"},
      {"http://x%zz", R"(parse "http://x%zz": invalid URL escape "%zz")"},
      {"http://x%41y", R"(parse "http://x%41y": invalid URL escape "%41")"},
      {"http://us%zz@host", R"(parse "http://us%zz@host": invalid URL escape "%zz")"},
      {"http://u:%@host", R"(parse "http://u:%@host": invalid URL escape "%")"},
      {"http://[fe80::1%25en%2F0]", R"(parse "http://[fe80::1%25en%2F0]": invalid URL escape "%2F")"},
      // The part before "#" is quoted when the failure lies there.
      {"http://x/%zz#frag", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      {"http://x#%zz", R"(parse "http://x#%zz": invalid URL escape "%zz")"},
      {"http://x#a%", R"(parse "http://x#a%": invalid URL escape "%")"},
      // Host names.
      {"http://a b", R"(parse "http://a b": invalid character " " in host name)"},
      {"http://a b/c", R"(parse "http://a b/c": invalid character " " in host name)"},
      {"http://x{y", R"(parse "http://x{y": invalid character "{" in host name)"},
      {"http://x\\y", R"(parse "http://x\\y": invalid character "\\" in host name)"},
      {"http://x<y>", R"(parse "http://x<y>": invalid character "<" in host name)"},
      {"http://x\"y", R"(parse "http://x\"y": invalid character "\"" in host name)"},
      {"http://[fe80::1%25en 0]", R"(parse "http://[fe80::1%25en 0]": invalid character " " in host name)"},
      {"http://é b", R"(parse "http://é b": invalid character " " in host name)"},
      {"http://x\xff y", R"(parse "http://x\xff y": invalid character " " in host name)"},
      {"http://x:abc", R"(parse "http://x:abc": invalid port ":abc" after host)"},
      {"http://x:80a/", R"(parse "http://x:80a/": invalid port ":80a" after host)"},
      {"http://x:é", R"(parse "http://x:é": invalid port ":é" after host)"},
      {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
      {"http://[::1]x", R"(parse "http://[::1]x": invalid port "x" after host)"},
      {"http://[::1]:x", R"(parse "http://[::1]:x": invalid port ":x" after host)"},
      // User information.
      {"http://user:pa ss@host", R"(parse "http://user:pa ss@host": net/url: invalid userinfo)"},
      {"http://üser@host", R"(parse "http://üser@host": net/url: invalid userinfo)"},
      {"http://a b@c d", R"(parse "http://a b@c d": invalid character " " in host name)"},
  };
  for (const auto& c : cases) {
    auto parsed = url::Parse(c.text);
    ASSERT_FALSE(parsed) << c.text << " gave " << url::String(*parsed);
    EXPECT_EQ(parsed.error().message, c.expected) << c.text;
  }
}

TEST(Url, RejectsControlCharactersAnywhere) {
  const Case cases[] = {
      {"http://x/\t", R"(parse "http://x/\t": net/url: invalid control character in URL)"},
      {"http://x\n", R"(parse "http://x\n": net/url: invalid control character in URL)"},
      {"\x1b[2Jhttp://x", R"(parse "\x1b[2Jhttp://x": net/url: invalid control character in URL)"},
      {"http://x/?a=\x7f", R"(parse "http://x/?a=\x7f": net/url: invalid control character in URL)"},
      {"mailto:a\x01", R"(parse "mailto:a\x01": net/url: invalid control character in URL)"},
      {"http://a b/\r", R"(parse "http://a b/\r": net/url: invalid control character in URL)"},
      {"http://x/\x01#\x02", R"(parse "http://x/\x01": net/url: invalid control character in URL)"},
      {"http://x#a\x1f", R"(parse "http://x#a\x1f": net/url: invalid control character in URL)"},
      {std::string("http://x/\0", 10), R"(parse "http://x/\x00": net/url: invalid control character in URL)"},
  };
  for (const auto& c : cases) {
    auto parsed = url::Parse(c.text);
    ASSERT_FALSE(parsed) << c.expected;
    EXPECT_EQ(parsed.error().message, c.expected);
  }
}

TEST(Url, SplitsIntoDecodedComponents) {
  auto full = url::Parse("HTTP://u:p%40@Host:9090/a%20b/%2F?q=1&r#f%20g");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->Scheme, "http");
  ASSERT_TRUE(full->User);
  EXPECT_EQ(full->User->Username, "u");
  EXPECT_EQ(full->User->Password, "p@");
  EXPECT_EQ(full->Host, "Host:9090");
  EXPECT_EQ(full->Path, "/a b//");
  EXPECT_EQ(full->RawPath, "/a%20b/%2F");
  EXPECT_EQ(full->RawQuery, "q=1&r");
  EXPECT_EQ(full->Fragment, "f g");
  EXPECT_EQ(full->Opaque, "");

  auto plain = url::Parse("http://127.0.0.1:9090");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Host, "127.0.0.1:9090");
  EXPECT_FALSE(plain->User);
  EXPECT_EQ(plain->Path, "");
  EXPECT_EQ(plain->RawPath, "");  // nothing to keep: the default encoding gives it back
  EXPECT_FALSE(plain->RawQuery);
  EXPECT_FALSE(plain->Fragment);

  auto user_only = url::Parse("http://u@h");
  ASSERT_TRUE(user_only);
  ASSERT_TRUE(user_only->User);
  EXPECT_FALSE(user_only->User->Password);

  auto zone = url::Parse("http://[fe80::1%25en0]:80");
  ASSERT_TRUE(zone);
  EXPECT_EQ(zone->Host, "[fe80::1%en0]:80");

  auto opaque = url::Parse("mailto:a@b?subject=x");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->Opaque, "a@b");
  EXPECT_FALSE(opaque->Host);
  EXPECT_EQ(opaque->RawQuery, "subject=x");

  auto marks = url::Parse("http://x?#");
  ASSERT_TRUE(marks);
  EXPECT_EQ(marks->RawQuery, "");
  EXPECT_EQ(marks->Fragment, "");
}

// Records built by hand, not by Parse, still come out as text that reads
// back as the same reference.
TEST(Url, WritesBuiltRecordsUnambiguously) {
  url::Url colon_path;  // would read as a scheme without the "./"
  colon_path.Path = "a:b/c";
  url::Url rootless_under_host;
  rootless_under_host.Scheme = "http";
  rootless_under_host.Host = "x";
  rootless_under_host.Path = "a b";
  url::Url empty_host;  // no scheme and no host: no "//" either
  empty_host.Host = "";
  empty_host.Path = "/x";
  url::Url awkward_user;
  awkward_user.Scheme = "http";
  awkward_user.Host = "x";
  awkward_user.User = url::Userinfo{"a@b/c", "d:e?"};
  const std::pair<url::Url, std::string> cases[] = {
      {colon_path, "./a:b/c"},
      {rootless_under_host, "http://x/a%20b"},
      {empty_host, "/x"},
      {awkward_user, "http://a%40b%2Fc:d%3Ae%3F@x"},
  };
  for (const auto& [record, text] : cases) {
    EXPECT_EQ(url::String(record), text);
    auto back = url::Parse(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(url::String(*back), text);
  }
  auto user = url::Parse(url::String(awkward_user));
  ASSERT_TRUE(user && user->User);
  EXPECT_EQ(user->User->Username, "a@b/c");
  EXPECT_EQ(user->User->Password, "d:e?");
}

// What the settings editor builds on: it matches its pattern against the
// normalised form.
TEST(Url, NormalisedFormSuitsTheBaseUrlCheck) {
  const std::regex base_url(R"(^(https://|http://)\S+\w$)");
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:9090", true},
      {"http://127.0.0.1:9090/", false},
      {"http://a", false},
      {"http://ab", true},
      {"HTTP://127.0.0.1:9090", true},
      {"https://example.com/api", true},
      {"ftp://x.y", false},
      {"http:abc", false},
      {"example.com", false},
      {"", false},
      {"#", false},
      {"?", false},
      {"http://127.0.0.1:9090#", true},
      {"http://127.0.0.1:9090?", false},
      {"http://ab?", false},
      {"http://127.0.0.1:9090/a b", true},
      {"http://127.0.0.1:9090/?a b", false},
      {"http://127.0.0.1:9090?a b", false},
  };
  for (const auto& c : cases) {
    auto parsed = url::Parse(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(std::regex_search(url::String(*parsed), base_url), c.accepted) << c.text;
  }
}

}  // namespace
