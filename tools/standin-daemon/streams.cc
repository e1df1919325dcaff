/*
 * Builds the body writers that feed live streams to a client, one replaying a script and two
 * generating endless samples. Each returned callable does its whole job in a single call, looping
 * and sleeping on the calling thread, and returns false once a write fails. The generated streams
 * keep their state inside that call, so every connection starts the same sequence afresh.
 */
#include "streams.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "util/json_string.h"

namespace standin {
namespace {

using std::chrono::milliseconds;

/// Lines sent without pauses go out in blocks of about this size.
constexpr std::size_t kBlock = 64 * 1024;

/// Small deterministic generator, so the demo's numbers move but runs match.
struct Noise {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  std::uint64_t Next(std::uint64_t below) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Unsigned overflow wraps, which the generator relies on. The shift drops the low bits, which
    // repeat quickly in this kind of generator, and the modulo gives 0 to below - 1; a zero bound
    // is caught before it could divide.
    return below == 0 ? 0 : (state >> 33) % below;
  }
};

}  // namespace

httplib::ContentProviderWithoutLength ScriptedStream(const StreamScript& script) {
  // The writer can run after the caller's script is gone, so it owns a copy; copies of the
  // callable share that one.
  auto shared = std::make_shared<const StreamScript>(script);
  return [shared](std::size_t, httplib::DataSink& sink) {
    const StreamScript& s = *shared;
    std::string pending;
    for (std::uint64_t round = 0; round < s.repeat; ++round) {
      for (std::size_t i = 0; i < s.lines.size(); ++i) {
        pending += s.lines[i];
        bool very_last = round + 1 == s.repeat && i + 1 == s.lines.size();
        if (!(very_last && s.no_final_newline)) pending += '\n';
        // With a pause set, each line goes out at once. Otherwise lines gather until the block is
        // full: 100-byte lines plus newline leave in groups of 649 (65549 bytes). The very last
        // line flushes whatever remains.
        if (s.interval_ms > 0 || pending.size() >= kBlock || very_last) {
          if (!sink.write(pending.data(), pending.size())) return false;
          pending.clear();
        }
        // No pause follows the very last line, so the answer ends without extra delay.
        if (s.interval_ms > 0 && !very_last) std::this_thread::sleep_for(milliseconds(s.interval_ms));
      }
    }
    if (s.end) {
      sink.done();
      return true;
    }
    // Open and silent, like a daemon with nothing to report. Without writing
    // there is no telling whether the client left; the thread just waits.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  };
}

httplib::ContentProviderWithoutLength TrafficStream() {
  return [](std::size_t, httplib::DataSink& sink) {
    Noise noise;
    for (;;) {
      // Mostly modest rates with the odd burst, and now and then idle.
      std::uint64_t up = noise.Next(4) == 0 ? 0 : noise.Next(250'000);
      // About one sample in ten draws from the burst range, up to 79,999,999; the others stay
      // below 3,000,000.
      std::uint64_t down = noise.Next(10) == 0 ? noise.Next(80'000'000) : noise.Next(3'000'000);
      std::string line =
          "{\"up\":" + std::to_string(up) + ",\"down\":" + std::to_string(down) + "}\n";
      if (!sink.write(line.data(), line.size())) return false;
      std::this_thread::sleep_for(milliseconds(1000));
    }
  };
}

httplib::ContentProviderWithoutLength LogStream() {
  return [](std::size_t, httplib::DataSink& sink) {
    struct Message {
      const char* level;
      const char* text;
    };
    static constexpr Message kMessages[] = {
        {"info", "[TCP] 127.0.0.1:52144 --> www.example.com:443 match DomainSuffix(example.com) using Proxy[🇭🇰 Hong Kong 01]"},
        {"info", "[UDP] 127.0.0.1:50112 --> 8.8.8.8:53 match IPCIDR(8.8.8.0/24) using DIRECT"},
        {"warning", "[TCP] dial Proxy (match RuleSet(streaming)/Streaming 📺) to video.example.net:443 error: i/o timeout"},
        {"info", "[TCP] 127.0.0.1:52160 --> api.example.org:443 match GeoIP(JP) using Asia[🇯🇵 Tokyo/02]"},
        {"debug", "[DNS] resolve cdn.example.com A from 223.5.5.5 in 12ms"},
        {"error", "[Provider] Auto pull error: Get \"https://sub.example.com/list\": context deadline exceeded"},
        {"info", "[TCP] 127.0.0.1:52201 --> git.example.dev:22 match DstPort(22) using DIRECT"},
        {"warning", "[Rule] rule set \"ads\" is 31 days old"},
    };
    Noise noise;
    for (std::uint64_t n = 0;; ++n) {
      // The index wraps around the table, so with eight messages n = 8 starts again at the first.
      const Message& m = kMessages[n % std::size(kMessages)];
      std::string line = "{\"type\":";
      // Some texts contain double quotes, so they need escaping to keep the line valid JSON.
      util::AppendJsonString(line, m.level);
      line += ",\"payload\":";
      util::AppendJsonString(line, m.text);
      line += "}\n";
      if (!sink.write(line.data(), line.size())) return false;
      // The pause is 600 to 1399 ms, averaging about a second.
      std::this_thread::sleep_for(milliseconds(600 + noise.Next(800)));
    }
  };
}

}  // namespace standin
