/*
 * Runs the model's JSON decoders over tables of inputs and compares each decoded record, flattened
 * to a line of text, with the text its case expects. Check does this for one case and also judges
 * failures, by error kind and by a piece of the message. The proxy listings form one shared table,
 * because the copying decoder, the in-place decoder and the record-free check must agree on the
 * same inputs. Further tests cover bad UTF-8, skipped values, how long decoded texts live and the
 * decoders that take a single raw token.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/type.h"
#include "util/ascii.h"

namespace {

// A decoding case: the input, then either the decoded record in the test's
// own compact form or, when `error` is set, a part of the error message.
struct Case {
  std::string json;
  std::string want;
  bool error = false;
};

// The pointer type takes a string_view, which picks that overload where a decoder has several, as
// DecodeProxies does, and lets Record be deduced. The ASSERT lines return from Check alone, so one
// failed case does not keep the caller's loop from trying the next.
template <class Record, class Render>
void Check(const Case& c, util::Result<Record> (*decode)(std::string_view), Render render) {
  auto result = decode(c.json);
  if (c.error) {
    ASSERT_FALSE(result) << c.json << " decoded";
    EXPECT_NE(result.error().message.find(c.want), std::string::npos)
        << c.json << ": " << result.error().message;
    // Syntax errors and type errors alike must carry this kind.
    EXPECT_EQ(result.error().kind, util::ErrorKind::Undecodable) << c.json;
  } else {
    ASSERT_TRUE(result) << c.json << ": " << result.error().message;
    EXPECT_EQ(render(*result), c.want) << c.json;
  }
}

// Sets error by position, as the third member, so a new field in Case has to go behind it or this
// initializer changes meaning.
Case Fails(std::string json, std::string message = "") { return {std::move(json), std::move(message), true}; }

// EncodeConfig is the renderer, so these cases also pin its output: one key order whatever the
// input order. In the first case port comes first in the input and fourth in the result.
TEST(DecodeConfig, Fields) {
  // Rendered as the mode-change encoding: absent fields read null.
  const std::string kAbsent =
      R"({"allow-lan":null,"log-level":null,"mode":null,"port":null,"redir-port":null,"socks-port":null})";
  const std::string kRule =
      R"({"allow-lan":null,"log-level":null,"mode":"rule","port":null,"redir-port":null,"socks-port":null})";
  // A repeated key takes its last value, and a last null clears the field. The port cases walk the
  // 32-bit edges: -2147483648 and 2147483647 decode, one step past either fails. The message
  // depends on the overshoot: 2147483648 still fits 64 bits and is quoted, while
  // 18446744073709551616 is 2^64 and is only said to have too many digits.
  const Case cases[] = {
      {R"({"port":7890,"socks-port":7891,"redir-port":0,"allow-lan":true,"mode":"global","log-level":"info"})",
       R"({"allow-lan":true,"log-level":"info","mode":"global","port":7890,"redir-port":0,"socks-port":7891})"},
      {R"({"mode":"rule"})", kRule},
      {R"({"mode":"Rule"})", kRule},
      {R"({"MODE":"RULE"})", kRule},
      {R"({"mo\u0064e":"rule"})", kRule},
      {R"({"Mode":"D\u0130RECT"})",  // İ lowers to i
       R"({"allow-lan":null,"log-level":null,"mode":"direct","port":null,"redir-port":null,"socks-port":null})"},
      {R"({"mode":null})", kAbsent},
      {R"({"mode":"rule","mode":null})", kAbsent},
      {"{}", kAbsent},
      {"null", kAbsent},
      // Letter case by Unicode: the long s and the Kelvin sign fold onto s and k.
      {R"({"ſocks-port":1,"soc\u212as-port":2,"PORT":3,"Allow-LAN":false})",
       R"({"allow-lan":false,"log-level":null,"mode":null,"port":3,"redir-port":null,"socks-port":2})"},
      {R"({"port":1,"port":2})",
       R"({"allow-lan":null,"log-level":null,"mode":null,"port":2,"redir-port":null,"socks-port":null})"},
      {R"({"port":-2147483648,"redir-port":2147483647,"socks-port":-0})",
       R"({"allow-lan":null,"log-level":null,"mode":null,"port":-2147483648,"redir-port":2147483647,"socks-port":0})"},
      {R"({"allowlan":true,"allow_lan":true,"ports":1})", kAbsent},
      // Unknown keys are skipped whatever they hold, numbers beyond 64 bits too.
      {R"({"tun":{"enable":false,"stack":["a",{"b":null}],"mtu":1e400},"id":18446744073709551616,"mode":"rule"})",
       kRule},
      // Only the first value counts.
      {R"({"mode":"rule"} trailing junk {)", kRule},
      {"{\"mode\":\"rule\"}\n{\"mode\":\"global\"}\n", kRule},
      {R"({"mode":"rule"}})", kRule},
      {R"({"mode":"rule","x":"}\"{["} [)", kRule},
      Fails(R"({"mode":"script"})", "invalid mode"),
      Fails(R"({"mode":1})", "invalid mode"),
      Fails(R"({"mode":"global "})", "invalid mode"),
      Fails(R"({"port":"7890"})", R"(json: "port" takes a 32-bit integer, not a string)"),
      Fails(R"({"port":1.0})", "fraction"),
      Fails(R"({"port":1e3})", "exponent"),
      Fails(R"({"port":2147483648})", "the number 2147483648"),
      Fails(R"({"port":-2147483649})", "\"port\""),
      Fails(R"({"port":18446744073709551615})", "\"port\""),
      Fails(R"({"port":1e400})", "\"port\""),
      Fails(R"({"port":18446744073709551616})", "too many digits"),
      Fails(R"({"port":[1]})", "an array"),
      Fails(R"({"redir-port":{}})", "an object"),
      Fails(R"({"allow-lan":1})", "\"allow-lan\" takes a boolean"),
      Fails(R"({"allow-lan":"true"})", "\"allow-lan\""),
      Fails(R"({"log-level":5})", "\"log-level\" takes a string"),
      Fails("[]", "an object"),
      Fails(R"("rule")", "an object"),
      // Syntax errors anywhere in the first value, skipped parts included.
      Fails(R"({"mode":"rule","x":[1,tru]})", "json: "),
      Fails(R"({"x":01,"mode":"rule"})"),
      Fails(R"({"x":"\q","mode":"rule"})"),
      // Invalid UTF-8 inside a string reads as U+FFFD; outside strings it fails.
      {"{\"x\":\"\xff\",\"mode\":\"rule\"}", kRule},
      Fails("{\"x\":1\xff,\"mode\":\"rule\"}"),
      Fails(R"({"mode" "rule"})"),
      Fails(R"({"mode":"rule",})"),
      Fails(R"({"mode":"rule")"),
      Fails(R"({"mode":"rule"] x)"),
      Fails(""),
      Fails(" \n"),
  };
  for (const auto& c : cases) Check(c, model::DecodeConfig, model::EncodeConfig);
}

// name:type:now:members for every entry, ";" between entries.
std::string Render(const model::Proxies& proxies) {
  std::string out;
  for (const auto& [name, proxy] : proxies.Proxies.Entries()) {
    if (!out.empty()) out += ';';
    // The type is printed as its number. The tables expect 0 for "Direct" as well as for a
    // missing, null or unknown type, so a 0 does not tell these apart.
    out += std::string(name) + ":" + std::to_string(proxy.Type.Value) + ":" + std::string(proxy.Now) + ":";
    // Every member is followed by a comma, so empty ones stay visible: [null,"y",""] renders as
    // ",y,," because null reads as an empty text.
    for (const std::string_view member : proxy.All) out += std::string(member) + ",";
  }
  return out;
}

const Case kListings[] = {
    {R"({"proxies":{"GLOBAL":{"all":["A","🇭🇰 B"],"history":[],"name":"GLOBAL","type":"Selector","now":"A","udp":true},)"
     R"("A":{"type":"Shadowsocks","all":[],"history":[{"time":"2024-01-01T00:00:00Z","delay":120}]},"🇭🇰 B":{"type":"URLTest"}}})",
     "GLOBAL:9:A:A,🇭🇰 B,;A:2::;🇭🇰 B:11::"},
    {R"({"proxies":{}})", ""},
    {R"({"proxies":null})", ""},
    {R"({})", ""},
    {R"({"PROXIES":{"a":{"TYPE":"Selector","All":["x"],"NOW":"x"}}})", "a:9:x:x,"},
    {R"({"proxies":{"a":null}})", "a:0::"},
    {R"({"proxies":{"a":{}}})", "a:0::"},
    // Only an exact name written without escapes gives a type.
    {R"({"proxies":{"a":{"type":"selector"},"b":{"type":9},"c":{"type":"Relay"},"d":{"type":null},)"
     R"("e":{"type":{"name":"Selector"}},"f":{"type":["Selector"]},"g":{"type":true},"h":{"type":"Fallback"}}})",
     "a:0::;b:0::;c:0::;d:0::;e:0::;f:0::;g:0::;h:10::"},
    {R"({"proxies":{"a":{"type":"Sel\u0065ctor"},"b":{"type":"Selector"}}})", "a:0::;b:9::"},
    {R"({"proxies":{"a\u0026b":{"type":"LoadBalance","all":["x\"y","\\"]}}})", "a&b:12::x\"y,\\,"},
    {R"({"proxies":{"a":{"typ\u0065":"Selector"}}})", "a:9::"},
    {R"({"proxies":{"a":{"type":"\"Selector\""},"b":{"type":"\"Selector"},"c":{"type":"\u0053elector"},"d":{"type":"Selector"}}})",
     "a:0::;b:0::;c:0::;d:9::"},
    {R"({"proxies":{"a":{"type":"\"Selector\""},"b":{"type":"URLTest"}}})", "a:0::;b:11::"},
    {R"({"proxies":{"a":{"type":"\u00e9Selector"},"b":{"type":"URLTest"}}})", "a:0::;b:11::"},
    {R"({"proxies":{"a":{"type":"Selector","type":"nothing"}}})", "a:9::"},
    {R"({"proxies":{"a":{"type":"Selector","type":"nothing","now":"\"q\""}}})", "a:9:\"q\":"},
    {R"({"proxies":{"a":{"type":"Selector","Type":"Sel\u0065ctor","tyPe":"Http"}}})", "a:5::"},
    {R"({"proxies":{"a":{"type":"Direct","x":{"type":"Selector"}}},"x":[{"type":"Selector"}]})", "a:0::"},
    {R"({"proxies":{"a":{"type":"Direct","x":{"type":"Selector"}}},"x":[{"type":"Selector"}]})", "a:0::"},
    {R"({"x":{"proxies":{"a":{"type":"Selector"}}},"proxies":{"b\\":{"type":"Selector"}}})", "b\\:9::"},
    // A name written twice keeps its place; the later entry replaces it whole.
    {R"({"proxies":{"A":{"type":"Selector","now":"x","all":["x"]},"B":{"type":"Vmess"},"A":{"all":["z"]}}})",
     "A:0::z,;B:6::"},
    {R"({"proxies":{"A":{"type":"Selector"},"B":{"type":"Vm\u0065ss"},"A":{"type":"Reject"}}})", "A:1::;B:0::"},
    {R"({"proxies":{"a":{"type":"Http"}},"proxies":{"b":{"type":"Socks5"}}})", "b:4::"},
    {R"({"proxies":{"a":{"all":["x","y"],"all":["z"]}}})", "a:0::z,"},
    {R"({"proxies":{"a":{"all":["x"],"all":null}}})", "a:0::"},
    {R"({"proxies":{"a":{"all":[null,"y",""],"now":null}}})", "a:0::,y,,"},
    {R"({"proxies":{"a":{"type":"Selector"}}} {"proxies":)", "a:9::"},
    Fails(R"({"proxies":{"a":{"all":["x",{"name":"y"}]}}})", R"(an element of "all" takes a string, not an object)"),
    Fails(R"({"proxies":{"a":{"all":["x",1]}}})", R"("all")"),
    Fails(R"({"proxies":{"a":{"all":"x"}}})", R"("all" takes an array)"),
    Fails(R"({"proxies":{"a":{"now":5}}})", R"("now" takes a string)"),
    Fails(R"({"proxies":{"a":"Selector"}})", R"(an entry of "proxies" takes an object)"),
    Fails(R"({"proxies":[]})", R"("proxies" takes an object)"),
    Fails(R"({"proxies":{"a":{"type":"Selector"}},"x":[1,tru]})"),
    Fails(R"({"proxies":{"a":{"type":"Sel\u0065ctor"}},"x":[1,tru]})"),
    Fails(R"([{"proxies":{}}])", "an object"),
};

TEST(DecodeProxies, Listing) {
  for (const auto& c : kListings) Check(c, model::DecodeProxies, [](const model::Proxies& p) { return Render(p); });
}

// A padded text is parsed where it lies; and the check without records
// fails exactly where decoding does.
TEST(DecodeProxies, InPlaceAndCheckOnlyAgreeWithTheCopy) {
  for (const auto& c : kListings) {
    // One padded copy serves both the in-place decoder and the check, so the check sees the text
    // after a decoder has been over it.
    const model::PaddedText text = model::PaddedText::Copy(c.json);
    auto copied = model::DecodeProxies(c.json);
    auto in_place = model::DecodeProxies(text);
    util::Status checked = model::CheckProxies(text);
    // Agreement is settled before anything is dereferenced, so the branch on copied below holds
    // for all three results.
    ASSERT_EQ(in_place.has_value(), copied.has_value()) << c.json;
    ASSERT_EQ(checked.has_value(), copied.has_value()) << c.json;
    if (copied) {
      EXPECT_EQ(Render(*in_place), Render(*copied)) << c.json;
    } else {
      // Whole messages are compared, which is stricter than the substring in Check: all three must
      // report the same fault in the same words.
      EXPECT_EQ(in_place.error().message, copied.error().message) << c.json;
      EXPECT_EQ(checked.error().message, copied.error().message) << c.json;
    }
  }
}

// A string that reads as an adapter name through an escape makes the
// decoder read the raw tokens a second way; both ways must agree.
TEST(DecodeProxies, RawTokensAgreeWithTheDom) {
  const std::string listings[] = {
      R"({"proxies":{"A":{"type":"Selector","now":"B","all":["B","C"]},"B":{"type":"Vmess"},"C":null,"D":{}}})",
      R"({"proxies":{"A":{"type":"Selector"},"B":{"TYPE":"Http","Type":"Socks5"},"A":{"type":"Reject"}}})",
      R"({"Proxies":null,"proxies":{"A":{"type":"Http"}},"PROXIES":{"B":{"type":"Fallback","x":{"type":"Direct"}}}})",
      R"({"other":{"proxies":{"A":{"type":"Http"}}},"proxies":{"B":{"all":[],"type":"LoadBalance","type":"nope"}},"tail":[{"type":"Vmess"}]})",
      R"({"proxies":{"A":{"type":"Selector","extra":{"proxies":{"Z":{"type":"Http"}}}},"B":{"type":["Http"]},"C":{"type":{"type":"Http"}}}})",
  };
  for (const auto& listing : listings) {
    // Swaps the opening brace for a brace and one more member, so {"proxies":...} becomes
    // {"x":"Selector","proxies":...}. A listing must start with its brace and have a member, or
    // the comma would be left hanging.
    const std::string escaped = R"({"x":"Selector",)" + listing.substr(1);
    auto plain = model::DecodeProxies(listing);
    auto raw = model::DecodeProxies(escaped);
    ASSERT_TRUE(plain && raw) << listing;
    EXPECT_EQ(Render(*raw), Render(*plain)) << listing;
  }
}

// The daemon's JSON library reads each invalid UTF-8 byte and each lone
// surrogate escape of a string as U+FFFD and keeps the rest of the text.
TEST(DecodeProxies, InvalidUtf8AndLoneSurrogatesReadAsReplacement) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  const Case cases[] = {
      {"{\"proxies\":{\"a\xff\":{\"type\":\"Selector\",\"now\":\"b\xc3\",\"all\":[\"\xe2\x82\",\"ok\"]},\"ok\":{}}}",
       "a" + r + ":9:b" + r + ":" + r + r + ",ok,;ok:0::"},
      {R"({"proxies":{"\ud800 x":{"all":["\udc00","\ud83d\ude00","\ud800\u0041","\ud800\ud83d\ude00"]}}})",
       r + " x:0::" + r + ",\xf0\x9f\x98\x80," + r + "A," + r + "\xf0\x9f\x98\x80,"},
      // Keys too: an invalid byte in a key that matches nothing is skipped.
      {"{\"pro\xffxies\":{\"a\":{}},\"proxies\":{\"\xc0\xaf\":{\"t\xffype\":1}}}", r + r + ":0::"},
      // A valid listing is read as it is.
      {"{\"proxies\":{\"\xf0\x9f\x87\xad\xf0\x9f\x87\xb0\":{}}}", "\xf0\x9f\x87\xad\xf0\x9f\x87\xb0:0::"},
      Fails("{\"proxies\":{\"a\":{}}\xff}"),
      Fails("{\"proxies\":{\"a\":{\"x\":\"\\q\xff\"}}}"),
      Fails(R"({"proxies":{"a":{"x":"\u12"}}})"),
  };
  for (const auto& c : cases) Check(c, model::DecodeProxies, [](const model::Proxies& p) { return Render(p); });
  for (const auto& c : cases) {
    util::Status checked = model::CheckProxies(model::PaddedText::Copy(c.json));
    EXPECT_EQ(checked.has_value(), !c.error) << c.json;
  }

  auto log = model::DecodeLog("{\"type\":\"info\",\"payload\":\"a\xff" "b\\udfffc\"}");
  ASSERT_TRUE(log) << log.error().message;
  EXPECT_EQ(log->Payload, "a" + r + "b" + r + "c");
  auto config = model::DecodeConfig("{\"log-level\":\"\\ud800\",\"mode\":\"rule\"}");
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->LogLevel, r);
}

// Every value is checked, also where no field reads it.
TEST(DecodeProxies, SkippedValuesAreChecked) {
  // The faults sit under keys that no field reads, such as history and x, but also in type itself
  // and between two entries. One is in a key: "\q" is a bad escape there too.
  const char* const bad[] = {
      R"({"proxies":{"a":{"history":[1,tru]}}})",
      R"({"proxies":{"a":{"history":[nul]}}})",
      R"({"proxies":{"a":{"history":[01]}}})",
      R"({"proxies":{"a":{"x":{"b" 1}}}})",
      R"({"proxies":{"a":{"x":"\q"}}})",
      R"({"proxies":{"a":{"x":{"\q":1}}}})",
      R"({"proxies":{"a":{"x":[1,]}}})",
      R"({"proxies":{"a":{"type":tru}}})",
      R"({"proxies":{"a":{"now":"x"} "b":{}}})",
      R"({"x":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]] x})",
  };
  for (const char* json : bad) {
    EXPECT_FALSE(model::DecodeProxies(json)) << json;
    EXPECT_FALSE(model::CheckProxies(model::PaddedText::Copy(json))) << json;
  }
  // The 5000 arrays are closed correctly, so nesting depth alone can make this text fail.
  std::string deep = R"({"proxies":{},"x":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_FALSE(model::DecodeProxies(deep));
  // The counterpart to the bad texts: odd but valid values must pass. 1e400 lies beyond a double
  // and the empty key is legal, and a skipped value is held to its form, not its range.
  auto skipped = model::DecodeProxies(R"({"proxies":{"a":{"x":[1e400,-0.5E+3,"\u00e9",{"":null},true,false]}},"y":1e400})");
  ASSERT_TRUE(skipped) << skipped.error().message;
  EXPECT_EQ(Render(*skipped), "a:0::");
}

// The listing's texts stay readable however the record is moved or copied,
// and once the answer it was read from is gone.
TEST(DecodeProxies, TextsOutliveTheAnswer) {
  model::Proxies kept;
  {
    auto answer = std::make_shared<const model::PaddedText>(
        std::string(R"({"proxies":{"a\u0026b":{"now":"x","all":["x","\"q\""]},"x":{}}})"));
    // Gives away the test's only reference, so from here on the record has to keep alive whatever
    // its texts rely on.
    auto decoded = model::DecodeProxies(std::move(answer));
    ASSERT_TRUE(decoded) << decoded.error().message;
    // Moves first and copies second. At the end of the block the moved record is destroyed too,
    // which leaves the copy on its own.
    model::Proxies moved = std::move(*decoded);
    kept = moved;
  }
  EXPECT_EQ(Render(kept), "a&b:0:x:x,\"q\",;x:0::");
  ASSERT_NE(kept.Proxies.Find("a&b"), nullptr);
}

// 65000 milliseconds give 1m5s, being 60 seconds and 5 more. Null counts as 0, but an answer
// without the key leaves the text empty, so a reply with only a message differs from a delay of
// zero.
TEST(DecodeLatency, Delay) {
  const Case cases[] = {
      {R"({"delay":120})", "120ms"},
      {R"({"Delay":1500})", "1.5s"},
      {R"({"DELAY":65000})", "1m5s"},
      {R"({"delay":0})", "0s"},
      {R"({"delay":null})", "0s"},
      {R"({"delay":-5})", "-5ms"},
      {R"({"message":"Timeout"})", ""},
      Fails(R"({"delay":12.5})", "\"delay\" takes a 32-bit integer"),
      Fails(R"({"delay":2147483648})", "\"delay\""),
      Fails(R"({"delay":"120"})", "a string"),
      Fails(R"({"delay":false})", "a boolean"),
  };
  for (const auto& c : cases) Check(c, model::DecodeLatency, [](const model::Latency& l) { return l.Delay.Text; });
}

// Sizes go in steps of 1000 and halves round to the even digit: 12500 is 12.5 kB and reads 12 kB,
// 13500 is 13.5 kB and reads 14 kB. The largest value, 2^64 - 1, decodes and one more fails. A
// missing rate stays empty while null reads 0 B.
TEST(DecodeTraffic, Rates) {
  const Case cases[] = {
      {R"({"up":null,"down":1500})", "0 B|1.5 kB"},
      {R"({"down":1500})", "|1.5 kB"},
      {R"({"Up":12500,"DOWN":13500})", "12 kB|14 kB"},
      {R"({"up":18446744073709551615,"down":-0})", "18 EB|0 B"},
      {"{\"up\":0,\"down\":0}\n", "0 B|0 B"},
      Fails(R"({"up":-1})", "\"up\" takes an unsigned 64-bit integer, not the number -1"),
      Fails(R"({"up":1.5})", "fraction"),
      Fails(R"({"down":1e3})", "\"down\""),
      Fails(R"({"up":18446744073709551616})", "\"up\""),
      Fails(R"({"up":"1"})", "a string"),
      Fails(R"({"up":true})", "a boolean"),
      Fails(R"({"up":[]})", "an array"),
  };
  for (const auto& c : cases) {
    Check(c, model::DecodeTraffic, [](const model::Traffic& t) { return t.Up.Text + "|" + t.Down.Text; });
  }
}

// A line without a type reads as debug, but a type that is present must be an exact lower-case
// name: INFO, null and 1 are refused. Keys still match in any letter case.
TEST(DecodeLog, Lines) {
  const Case cases[] = {
      {R"({"type":"info","payload":"[TCP] 127.0.0.1:5000 --> example.com:443"})",
       "info|[TCP] 127.0.0.1:5000 --> example.com:443"},
      {R"({"payload":"no level"})", "debug|no level"},
      {R"({"Type":"warning","PayLoad":"a\nb"})", "warning|a\nb"},
      {R"({"type":"error","payload":null})", "error|"},
      {R"({"type":"silent"})", "silent|"},
      {R"({"type":"debug","payload":"}\"]{"} {"type")", "debug|}\"]{"},
      Fails(R"({"type":"INFO","payload":"x"})", "invalid mode"),
      Fails(R"({"type":null})", "invalid mode"),
      Fails(R"({"type":1})", "invalid mode"),
      Fails(R"({"type":"info","payload":1})", "\"payload\" takes a string"),
  };
  for (const auto& c : cases) {
    Check(c, model::DecodeLog, [](const model::Log& l) { return std::string(model::String(l.Type)) + "|" + l.Payload; });
  }
}

// Lines in the daemon's own form and the ones just beside it, which a
// shortcut for that form must decode like any other line. DecodeLogView
// reads them all with one scratch, as a burst is read.
TEST(DecodeLog, LinesInTheDaemonsFormAndBesideIt) {
  const Case cases[] = {
      {R"({"type":"warning","payload":"plain"})", "warning|plain"},
      {R"({"type":"info","payload":""})", "info|"},
      {R"({"type":"info","payload":"a\u003eb \"q\" \\ \/ \t"})", "info|a>b \"q\" \\ / \t"},
      {R"({"type":"info","payload":"\ud83d\ude00 \udfff."})", "info|\xf0\x9f\x98\x80 \xef\xbf\xbd."},
      {R"({"type":"info","payload":"\u0000"})", std::string("info|\0", 6)},
      {R"({"type":"info","payload":"\\"})", "info|\\"},
      {R"({"type":"info","payload":"x"}  )", "info|x"},
      {R"({"type":"info","payload":"x"} {"type":)", "info|x"},
      {R"({"type":"info","payload":"x"}garbage)", "info|x"},
      {R"({"type":"info","payload":"x"}})", "info|x"},
      {"{\"type\":\"info\",\"payload\":\"x\"}\xff", "info|x"},
      {R"({"type":"info","payload":"x","payload":"y"})", "info|y"},
      {R"({"type":"info","payload":"x","type":"error"})", "error|x"},
      {R"({"type":"inf\u006f","payload":"\u0078"})", "info|x"},
      {R"({"type" : "info", "payload" : "x"})", "info|x"},
      {R"({"TYPE":"info","payload":"x"})", "info|x"},
      {"{\"type\":\"info\",\"payload\":\"\xc3\xbcml\xc3\xa4ut\"}", "info|\xc3\xbcml\xc3\xa4ut"},
      {"{\"type\":\"info\",\"payload\":\"a\xff" "b\"}", "info|a\xef\xbf\xbd" "b"},
      {"{\"type\":\"info\",\"payload\":\"del\x7f\"}", "info|del\x7f"},
      Fails(R"({"type":"trace","payload":"x"})", "invalid mode"),
      Fails(R"({"type":"Info","payload":"x"})", "invalid mode"),
      Fails(R"({"type":"info","payload":"bad \x"})", "Problem while parsing a string"),
      Fails(R"({"type":"info","payload":"short \u12"})", "Problem while parsing a string"),
      Fails(R"({"type":"info","payload":"x\"})", "never closed"),
      Fails(R"({"type":"info","payload":"x")", "json:"),
      Fails(R"({"type":"info","payload":"x\)", "json:"),
      Fails("{\"type\":\"info\",\"payload\":\"tab\there\"}", "must be escaped"),
      Fails(R"({"type":"info","payload":"x","extra":[1,tru]})", "letter 't'"),
  };
  for (const auto& c : cases) {
    Check(c, model::DecodeLog, [](const model::Log& l) { return std::string(model::String(l.Type)) + "|" + l.Payload; });
  }
  // Shared by all cases, so text left over from one line, a refused one included, would show up in
  // the next result.
  model::LogScratch scratch;
  for (const auto& c : cases) {
    auto log = model::DecodeLogView(c.json, scratch);
    ASSERT_EQ(log.has_value(), !c.error) << c.json;
    if (!log) continue;
    EXPECT_EQ(std::string(model::String(log->Type)) + "|" + std::string(log->Payload), c.want) << c.json;
    // Text called printable goes to the terminal unlooked at.
    if (log->Printable) {
      // Tested one way only: a printable line may go unmarked, but a marked one must be printable
      // to its last byte.
      EXPECT_EQ(util::PrintableAsciiPrefix(log->Payload), log->Payload.size()) << c.json;
    }
  }
}

TEST(OwnDecoders, TakeOneRawToken) {
  // Now and ExtraInfo are filled so that the checks below can show that decoding replaces Name and
  // leaves them alone.
  model::ProxyName name{
      .Now = true, .ItemType = model::RowKind::LatencyTest, .Name = "old", .ExtraInfo = "e"};
  ASSERT_TRUE(name.UnmarshalJSON(R"("🇺🇸 US \u0031")"));
  EXPECT_EQ(name.Name, "🇺🇸 US 1");
  EXPECT_TRUE(name.Now);
  EXPECT_EQ(name.ExtraInfo, "e");
  ASSERT_TRUE(name.UnmarshalJSON("null"));
  EXPECT_EQ(name.Name, "");
  for (const char* bad : {"1", "true", R"({"name":"x"})", R"(["x"])", R"("open)", ""}) {
    // Set anew for each bad token, so a refusal that still wrote to Name is caught on that very
    // token.
    name.Name = "kept";
    EXPECT_FALSE(name.UnmarshalJSON(bad)) << bad;
    EXPECT_EQ(name.Name, "kept") << bad;
  }

  model::HumanBytes bytes;
  ASSERT_TRUE(bytes.UnmarshalJSON("1500"));
  EXPECT_EQ(bytes.Text, "1.5 kB");
  ASSERT_TRUE(bytes.UnmarshalJSON("null"));
  EXPECT_EQ(bytes.Text, "0 B");
  // 1.0 and 1e2 are whole numbers by value but are refused for their spelling;
  // 18446744073709551616 is one past the 64-bit maximum.
  for (const char* bad : {"-1", "1.0", "1e2", "18446744073709551616", R"("1")", "false"}) {
    EXPECT_FALSE(bytes.UnmarshalJSON(bad)) << bad;
  }

  model::HumanLatency latency;
  // The lowest 32-bit value, in milliseconds: 2147483.648 seconds are 596 hours (2145600 s), 31
  // minutes (1860 s) and 23.648 seconds. Negating it in 32 bits would overflow.
  ASSERT_TRUE(latency.UnmarshalJSON("-2147483648"));
  EXPECT_EQ(latency.Text, "-596h31m23.648s");
  ASSERT_TRUE(latency.UnmarshalJSON("null"));
  EXPECT_EQ(latency.Text, "0s");
  for (const char* bad : {"2147483648", "12.5", "1e3", R"("5")", "true"}) {
    EXPECT_FALSE(latency.UnmarshalJSON(bad)) << bad;
  }
}

}  // namespace
