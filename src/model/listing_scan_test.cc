#include "model/listing_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/type.h"

namespace {

bool Scans(const std::string& json) { return model::ListingScansClean(model::PaddedText::Copy(json)); }

// The decoding gives the records, or the failure, that the reading alone
// gives: the same entries in the same order, each found by its name.
void ExpectSameDecoding(const std::string& json) {
  const model::PaddedText text = model::PaddedText::Copy(json);
  auto fast = model::DecodeProxies(text);
  auto read = model::internal::DecodeProxiesByReading(text);
  ASSERT_EQ(fast.has_value(), read.has_value()) << json.substr(0, 300);
  if (!fast) {
    EXPECT_EQ(fast.error().message, read.error().message) << json.substr(0, 300);
    return;
  }
  const auto& got = fast->Proxies.Entries();
  const auto& want = read->Proxies.Entries();
  ASSERT_EQ(got.size(), want.size()) << json.substr(0, 300);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << i;
    EXPECT_EQ(got[i].second.All, want[i].second.All) << want[i].first;
    EXPECT_EQ(got[i].second.Now, want[i].second.Now) << want[i].first;
    EXPECT_EQ(got[i].second.Type.Value, want[i].second.Type.Value) << want[i].first;
    EXPECT_EQ(fast->Proxies.Find(want[i].first), &got[i].second) << want[i].first;
  }
}

// The scan takes a text only when the listing reads from it, and the
// connection check then fails exactly where the decoding does.
void ExpectAgreement(const std::string& json) {
  ExpectSameDecoding(json);
  auto decoded = model::DecodeProxies(json);
  if (Scans(json)) {
    ASSERT_TRUE(decoded) << json << " scans clean but fails: " << decoded.error().message;
  }
  util::Status checked = model::CheckProxies(model::PaddedText::Copy(json));
  ASSERT_EQ(checked.has_value(), decoded.has_value()) << json;
  if (!checked) {
    EXPECT_EQ(checked.error().message, decoded.error().message) << json;
  }
}

// Written as the daemon writes them, and with what JSON allows besides.
const std::string kClean[] = {
    R"({"proxies":{"DIRECT":{"name":"DIRECT","type":"Direct","history":[],"udp":true},)"
    R"("GLOBAL":{"name":"GLOBAL","type":"Selector","now":"🇭🇰 A","all":["DIRECT","🇭🇰 A"],"history":[],"udp":true},)"
    R"("🇭🇰 A":{"name":"🇭🇰 A","type":"Vmess","history":[{"time":"2024-05-01T10:00:00.1+08:00","delay":120}],"udp":false}}})",
    R"({})",
    R"({"proxies":{}})",
    R"({"proxies":null})",
    R"({"proxies":{"a":null,"b":{},"c":{"all":null,"now":null},"d":{"all":[null,""]}}})",
    " \t\r\n{ \"proxies\" : { \"a\" : { \"all\" : [ \"x\" , \"y\" ] , \"now\" : \"x\" } } } \n",
    // Escapes of every kind, quotes and backslashes inside strings, and
    // keys that match only once unescaped or folded.
    R"({"pro\u0078ies":{"a\"},\"b":{"n\u006fw":"\\","ALL":["\"","\\\"","\/\b\f\n\r\t\u00e9\uD83D\uDE00\ud800"]}}})",
    R"({"PROXIES":{"a":{"Now":"x","aLL":[]},"b":{"\u212aind":1}},"proxies":{"c":{"type":"Sel\u0065ctor"}}})",
    R"({"proxies":{"a":{"type":9,"x":[-0,0.5,-1.25e+10,3E-2,1e400,12345678901234567890123],"y":{"":{"z":[[],{}]}},"t":[true,false,null]}}})",
    R"({"x":"\u0000","proxies":{"a":{"type":{"name":"Selector"},"history":[{"a":[1,{"b":"c"}]}]}},"y":[1]})",
    // Invalid for the records' fields only where no field reads them.
    R"({"other":{"proxies":[1],"all":5},"proxies":{"a":{"x":{"all":5,"now":[]}}}})",
};

// Left to the reading: texts to be mended or cut, a root of another kind,
// nesting beyond the scan's depth, and every failure.
const std::string kLeft[] = {
    "{\"proxies\":{\"a\xff\":{}}}",
    R"({"proxies":{"a":{}}} {"proxies":)",
    R"({"proxies":{}} x)",
    "null",
    R"({"x":)" + std::string(100, '[') + std::string(100, ']') + "}",
    R"([{"proxies":{}}])",
    R"({"proxies":[]})",
    R"({"proxies":{"a":"Selector"}})",
    R"({"proxies":{"a":{"all":"x"}}})",
    R"({"proxies":{"a":{"all":["x",1]}}})",
    R"({"proxies":{"a":{"all":["x",{"name":"y"}]}}})",
    R"({"proxies":{"a":{"now":5}}})",
    R"({"proxies":{"a":{"x":"\q"}}})",
    R"({"proxies":{"a":{"x":"\u12"}}})",
    R"({"proxies":{"a":{"x":{"\q":1}}}})",
    R"({"proxies":{"a":{"history":[01]}}})",
    R"({"proxies":{"a":{"history":[1.]}}})",
    R"({"proxies":{"a":{"history":[-]}}})",
    R"({"proxies":{"a":{"history":[1e]}}})",
    R"({"proxies":{"a":{"history":[+1]}}})",
    R"({"proxies":{"a":{"history":[1,]}}})",
    R"({"proxies":{"a":{"history":[tru]}}})",
    R"({"proxies":{"a":{"history":[nulL]}}})",
    R"({"proxies":{"a":{"x":{"b" 1}}}})",
    R"({"proxies":{"a":{"now":"x"} "b":{}}})",
    R"({"proxies":{"a":{"now":"x",}}})",
    "{\"proxies\":{\"a\":{\"now\":\"x\ty\"}}}",
    std::string("{\"proxies\":{\"a\":{\"now\":\"x\0y\"}}}", 29),
    R"({"proxies":{"a":{"now":"x)",
    R"({"proxies":{"a":{})",
    "",
};

// Listings whose reading has rules beyond the check's: names met twice,
// escaped keys and names, nulls, fields written twice, kinds of every
// token, and a later "proxies" replacing an earlier one.
const std::string kTricky[] = {
    R"({"proxies":{"a":{"type":"Selector","all":["x"],"now":"x"},"b":{},"a":{"now":"y"},"b":null,"a":{"all":[]}}})",
    R"({"proxies":{"a\u0026b":{"n\u006fw":"c\u0026d","all":["e\u0026f",null,"g\"h"]},"\u0061":{"\u0074ype":"Http"}}})",
    R"({"proxies":{"a":null,"b":{"all":["x"],"all":null,"now":"y","now":null},"c":{"all":["x"],"ALL":["y"],"Now":"z"}}})",
    R"({"proxies":{"a":{"type":"Selector","type":"Bogus"},"b":{"type":"Selector","type":"Http"},"c":{"type":9}}})",
    R"({"proxies":{"a":{"type":{"a":"Selector"}},"b":{"type":[ "Http" ]},"c":{"type":"Http" },"d":{"type":null}}})",
    R"({"proxies":{"a":{"type":"\"Selector\""},"b":{"type":"Sel\u0065ctor"},"c":{"TYPE":"URLTest"},"d":{"type":true}}})",
    R"({"proxies":{"a":{}},"x":1,"Proxies":{"b":{"now":"c"}},"y":{"proxies":{"d":{}}}})",
    R"({"proxies":{"a":{}},"PROXIES":null})",
    "{\"proxies\":{\"a\xff\":{\"now\":\"\xfe\",\"all\":[\"\xc3\"]},\"a\xef\xbf\xbd\":{}}}",
};

TEST(ListingScan, ReadsTheEntriesAsTheReadingDoes) {
  for (const std::string& json : kTricky) ExpectAgreement(json);
}

TEST(ListingScan, TakesWhatReads) {
  for (const std::string& json : kClean) {
    EXPECT_TRUE(Scans(json)) << json;
    ExpectAgreement(json);
  }
}

TEST(ListingScan, LeavesTheRestToTheReading) {
  for (const std::string& json : kLeft) {
    EXPECT_FALSE(Scans(json)) << json;
    ExpectAgreement(json);
  }
}

// Every text one edit away from a clean one: a byte replaced, dropped or
// doubled, or the text cut short. The scan may leave any of them, but may
// take none that does not read; and the check words each failure as the
// decoding does.
TEST(ListingScan, NeverTakesANearMiss) {
  static constexpr std::string_view kBytes = "\"\\{}[],: 0-+.eEntfu/\x01\x7f\xc3\xff";
  for (const std::string& clean : kClean) {
    std::vector<std::string> near;
    for (std::size_t i = 0; i < clean.size(); ++i) {
      for (const char byte : kBytes) {
        std::string edited = clean;
        edited[i] = byte;
        near.push_back(std::move(edited));
      }
      near.push_back(clean.substr(0, i) + clean.substr(i + 1));
      near.push_back(clean.substr(0, i + 1) + clean.substr(i));
      near.push_back(clean.substr(0, i));
    }
    for (const std::string& json : near) ExpectAgreement(json);
  }
}

// A quote or backslash near the end of an eight-byte run, wherever the
// string starts.
TEST(ListingScan, StringsEndWhereverTheyFall) {
  for (std::size_t pad = 0; pad < 17; ++pad) {
    const std::string run(pad, 'x');
    for (const std::string tail : {"", "\\\"", "\\\\", "\\u0041", "\\\"\\\\"}) {
      const std::string json = R"({"proxies":{")" + run + tail + R"(":{"now":")" + tail + run + R"("}}})";
      EXPECT_TRUE(Scans(json)) << json;
      ExpectAgreement(json);
      ExpectAgreement(json.substr(0, json.size() - 3) + "\\\"}}}");
    }
  }
}

std::string NameKey(int i) { return R"("name )" + std::to_string(i) + '"'; }

// A listing big enough to be scanned in pieces on several threads, each
// entry written by `entry(i)` under the key `key(i)`, with `last` as its
// last entry.
std::string BigListing(const std::function<std::string(int)>& entry, const std::string& last,
                       const std::function<std::string(int)>& key = NameKey) {
  std::string json = R"({"version":{"x":1},"proxies":{)";
  for (int i = 0; json.size() < (3 << 20); ++i) json += key(i) + ":" + entry(i) + ",";
  return json + R"("last":)" + last + R"(},"tail":[true]})";
}

// Read in pieces, the entries join as one reading gives them: a name met
// again in a later piece replaces the earlier entry where it stood, escaped
// names keep their places, and a "proxies" after the pieces replaces them.
TEST(ListingScan, PiecesJoinAsOneReading) {
  const auto now = [](int i) { return R"({"now":"m)" + std::to_string(i) + R"(","type":"Http"})"; };
  const auto repeated = [](int i) { return NameKey(i % 5000); };
  const auto escaped = [](int i) { return R"("n\u0061me\\ )" + std::to_string(i) + '"'; };
  const auto nulls = [](int i) {
    return i % 3 ? std::string("null") : std::string(R"({"all":[null,"x\u0026y"],"now":null,"all":["z"]})");
  };
  const std::string fine = R"({"type":"Selector"})";
  // Member lists as big as a block of their own, in every piece, and one
  // written twice.
  std::string many = "[";
  for (int i = 0; i < 20000; ++i) many += (i > 0 ? ",\"m" : "\"m") + std::to_string(i) + '"';
  many += ']';
  const auto groups = [&](int i) { return i % 1000 ? now(i) : R"({"type":"Selector","all":)" + many + "}"; };
  const std::string cases[] = {
      BigListing(groups, R"({"all":)" + many + R"(,"all":["x"],"now":"x","all":)" + many + "}"),
      BigListing(now, fine, repeated),
      BigListing(now, R"({"now":"again"})", [](int i) { return NameKey(i == 0 ? 0 : i % 2 ? 1 : i); }),
      BigListing(nulls, fine, escaped),
      BigListing(now, R"({}},"Proxies":{"z":{"now":"q"})"),
      BigListing(now, R"({}},"proxies":null,"x":{"y":1)"),
  };
  for (const std::string& json : cases) {
    EXPECT_TRUE(model::ScanListing(model::PaddedText::Copy(json))) << json.substr(json.size() - 100);
    ExpectSameDecoding(json);
  }
}

// The pieces of a big listing read as one: a failure in any of them fails
// the check with the words the decoding has for the first, and a piece
// that starts at a wrong guess (inside an entry, after a brace inside a
// string) changes nothing.
TEST(ListingScan, PiecesReadAsOne) {
  const auto plain = [](int i) {
    return R"({"name":"n)" + std::to_string(i) + R"(","type":"Vmess","history":[{"delay":12}],"udp":true})";
  };
  // Inside each entry, a brace and comma before a key with an object after
  // it; or the same in a string's end, quotes and backslashes around.
  const auto nested = [](int) { return R"({"extra":{"u":{},"v":{"w":1}},"type":"Http"})"; };
  const auto escaped = [](int i) {
    return R"({"now":"a\\},",":{":1,"all":["\"},\"b\":{\"",")" + std::to_string(i) + R"(\\"],"type":"Http"})";
  };
  const std::string fine = R"({"type":"Selector"})";
  for (const auto& entry : {std::function<std::string(int)>(plain), std::function<std::string(int)>(nested),
                            std::function<std::string(int)>(escaped)}) {
    const std::string clean = BigListing(entry, fine);
    EXPECT_TRUE(Scans(clean)) << clean.substr(0, 200);
    ExpectAgreement(clean);
    for (const std::string bad : {R"({"type":tru})", R"({"all":[1]})", R"({"now":"\q"})"}) {
      const std::string json = BigListing(entry, bad);
      EXPECT_FALSE(Scans(json)) << bad;
      ExpectAgreement(json);
    }
    // Two failures, in the first piece and in the last: the first words it.
    std::string twice = BigListing(entry, R"({"now":5})");
    twice.replace(twice.find(R"("name 3":)"), 9, R"("name 3":{"all":"x"},"y":)");
    EXPECT_FALSE(Scans(twice));
    ExpectAgreement(twice);
    auto failure = model::CheckProxies(model::PaddedText::Copy(twice));
    ASSERT_FALSE(failure);
    EXPECT_NE(failure.error().message.find("\"all\""), std::string::npos) << failure.error().message;
    // Invalid UTF-8 in a later piece is mended by the reading.
    std::string mended = clean;
    mended.insert(mended.size() - 40, "\xff");
    EXPECT_FALSE(Scans(mended));
    ExpectAgreement(mended);
  }
}

}  // namespace
