// Decoding speed of the proxies listing, beside simdjson's own DOM parse of
// the same bytes. Prints throughput and the ratio; absolute times drift from
// machine to machine, the ratio much less.

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "figure.h"
#include "model/type.h"
#include "util/json_string.h"
#include "util/malloc_policy.h"

namespace {

constexpr int kSingles = 20000;
constexpr int kGroups = 60;

const char* const kFlags[] = {"🇭🇰", "🇯🇵", "🇺🇸", "🇸🇬", "🇹🇼", "🇰🇷", "🇬🇧", "🇩🇪"};
const char* const kPlaces[] = {"Hong Kong", "Tokyo", "Los Angeles", "Singapore", "Taipei", "Seoul", "London", "Frankfurt"};
const char* const kKinds[] = {"Shadowsocks", "Vmess", "Socks5", "Http", "Trojan"};

std::string SingleName(int i) {
  return std::string(kFlags[i % 8]) + " " + kPlaces[i % 8] + " " + std::to_string(i) + " | IPLC x1.5";
}

// A listing shaped like the daemon's: every proxy with its probe history and
// the keys the client skips, then groups with hundreds of members each.
// `escape` writes one name with an escape sequence, as the daemon does for &.
std::string Listing(bool escape) {
  std::mt19937 random(42);
  std::string out = "{\"proxies\":{";
  for (int i = 0; i < kSingles; ++i) {
    if (i > 0) out += ',';
    std::string name = SingleName(i);
    if (escape && i == kSingles / 2) name += " & more";
    util::AppendJsonString(out, name);
    out += ":{\"alive\":true,\"extra\":{},\"history\":[{\"time\":\"2024-05-01T10:00:00.123456789+08:00\",\"delay\":";
    out += std::to_string(random() % 900 + 40);
    out += "}],\"id\":\"" + std::to_string(random()) + "\",\"name\":";
    util::AppendJsonString(out, name);
    out += ",\"tfo\":false,\"type\":\"";
    out += kKinds[i % 5];
    out += "\",\"udp\":true,\"xudp\":false}";
  }
  for (int g = 0; g < kGroups; ++g) {
    const std::string name = "Group " + std::to_string(g) + (g % 2 ? " ♻️ Auto" : " 🚀 Select");
    out += ',';
    util::AppendJsonString(out, name);
    out += ":{\"all\":[";
    const int members = 200 + static_cast<int>(random() % 400);
    std::string first;
    for (int m = 0; m < members; ++m) {
      if (m > 0) out += ',';
      const std::string member = SingleName(static_cast<int>(random() % kSingles));
      if (m == 0) first = member;
      util::AppendJsonString(out, member);
    }
    out += "],\"alive\":true,\"extra\":{},\"hidden\":false,\"history\":[],\"icon\":\"\",\"name\":";
    util::AppendJsonString(out, name);
    out += ",\"now\":";
    util::AppendJsonString(out, first);
    out += ",\"testUrl\":\"https://www.gstatic.com/generate_204\",\"tfo\":false,\"type\":\"";
    out += g % 2 ? "URLTest" : "Selector";
    out += "\",\"udp\":true,\"xudp\":false}";
  }
  out += "}}";
  return out;
}

// Evicts the caches, as between two listings the program does other work:
// writes a buffer larger than the last-level cache.
void EvictCaches() {
  static std::vector<char> buffer(64 << 20);
  for (std::size_t i = 0; i < buffer.size(); i += 64) buffer[i] = static_cast<char>(buffer[i] + 1);
}

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Throughput in MB/s: simdjson's DOM parse with a parser kept between
// documents and with a fresh one for each, and the decoding.
struct Rates {
  double dom = 0, fresh_dom = 0, decode = 0;
};

// Times both in turns, so that both meet the same load on the machine, and
// keeps the best time of each. Returns the rates with warm caches.
Rates Compare(const char* title, const std::string& json) {
  constexpr int kRounds = 30;
  const double megabytes = static_cast<double>(json.size()) / 1e6;
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(json);
  // The program receives an answer into a buffer with room for the parser
  // past its end and decodes it there; so does this.
  const model::PaddedText answer = model::PaddedText::Copy(json);
  std::size_t entries = 0;
  Rates warm;

  std::printf("%s: %.1f MB\n", title, megabytes);
  for (const bool cold : {false, true}) {
    double dom = 1e9, fresh_dom = 1e9, decode = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      if (cold) EvictCaches();
      dom = std::min(dom, Seconds([&] {
        if (parser.parse(padded).error()) std::abort();
      }));
      if (cold) EvictCaches();
      fresh_dom = std::min(fresh_dom, Seconds([&] {
        simdjson::dom::parser fresh;
        if (fresh.parse(padded).error()) std::abort();
      }));
      if (cold) EvictCaches();
      util::Result<model::Proxies> proxies;
      decode = std::min(decode, Seconds([&] { proxies = model::DecodeProxies(answer); }));
      if (!proxies) {
        std::fprintf(stderr, "%s\n", proxies.error().message.c_str());
        std::abort();
      }
      entries = proxies->Proxies.size();
    }  // the records are freed outside the timing
    if (!cold) warm = {megabytes / dom, megabytes / fresh_dom, megabytes / decode};
    std::printf("  %s caches: simdjson DOM parse %5.0f MB/s kept parser, %5.0f MB/s fresh parser; "
                "model::DecodeProxies %5.0f MB/s: %.2fx the kept parse's rate, %.2fx the fresh one's\n",
                cold ? "cold" : "warm", megabytes / dom, megabytes / fresh_dom, megabytes / decode,
                dom / decode, fresh_dom / decode);
  }
  std::printf("  %zu entries\n", entries);
  return warm;
}

}  // namespace

// The decoding sets up its parser as the program does: the reader's parser
// is kept on its thread between answers, but the buffers a big listing
// needs are given back after it, so each listing's are made anew; the
// first reference does likewise (a fresh DOM parser per listing), the
// second keeps one DOM parser warm throughout.
int main() {
  util::KeepBigBlocksMapped();
  std::printf("simdjson kernel: %s (the reading's walk: %s)\n", simdjson::get_active_implementation()->name().c_str(),
              simdjson::builtin_implementation()->name().c_str());
  const Rates plain = Compare("listing", Listing(false));
  Compare("listing with one escaped name", Listing(true));
  for (const bool kept : {false, true}) {
    const double reference_rate = kept ? plain.dom : plain.fresh_dom;
    char ours[32], reference[64];
    std::snprintf(ours, sizeof ours, "%.0f MB/s", plain.decode);
    std::snprintf(reference, sizeof reference, "%.0f MB/s simdjson DOM, %s parser", reference_rate,
                  kept ? "kept" : "fresh");
    const double ratio = plain.decode / reference_rate;
    bench::PrintFigure({.name = "decoding the " + std::to_string(kSingles) + "-entry listing" +
                                (kept ? " (DOM kept warm)" : ""),
                        .ours = ours,
                        .reference = reference,
                        .ratio = ratio,
                        .aim = ">= 0.50x",  // at most twice the parse's time
                        .verdict = ratio >= 0.5 ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss});
  }
  return 0;
}
