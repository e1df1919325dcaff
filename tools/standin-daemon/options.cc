/*
 * Turns the daemon's command-line words into an Options value in one pass from left to right. A
 * flag takes the word after it as its value, except the one switch that stands alone, and numeric
 * values go through a shared range check. The first bad flag or value ends the pass with an error,
 * which main prints followed by the usage text. Fields whose flag is absent keep the defaults of
 * Options.
 */
#include "options.h"

#include <charconv>

namespace standin {

// --help is listed here, but main answers it before calling ParseOptions, which has no branch for
// it and would fail it as an error.
const char kUsage[] =
    "usage: standin-daemon [--port N] [--proxies N] [--scenario FILE]\n"
    "                      [--mode rule|global|direct] [--secret S] [--base-path /P]\n"
    "                      [--slow-listing MS]\n"
    "                      [--exit-on-stdin-eof]\n"
    "A stand-in for the proxy daemon's control API on 127.0.0.1, for tests and demos.\n"
    "It says \"listening on 127.0.0.1:PORT\" and runs until SIGTERM or Ctrl+C.\n"
    "\n"
    "  --port N             the port to listen on; 0 or none for any free one\n"
    "  --proxies N          a generated listing of N proxies in region groups, with a\n"
    "                       group of them all and a \"Proxy\" selector; 0 or none for\n"
    "                       the small built-in listing\n"
    "  --scenario FILE      a JSON object scripting answers (listing, configs, member\n"
    "                       changes, probe delays, logs, traffic); what it leaves out\n"
    "                       behaves as built in. A probe slower than its timeout\n"
    "                       parameter (default 5000 ms) gets 504 at the timeout\n"
    "  --mode MODE          the mode it starts in: rule (default), global or direct\n"
    "  --secret S           every request must carry \"Authorization: Bearer S\", else\n"
    "                       it gets 401; none for no secret\n"
    "  --base-path /P       the API answers only under the path prefix /P\n"
    "  --slow-listing MS    the listing written 64 KiB at a time, MS milliseconds apart\n"
    "  --exit-on-stdin-eof  ends when standard input reaches its end\n"
    "  --help               this text\n";

namespace {

// The whole text must be the number: "80x" stops from_chars before the end, an empty text gives an
// error code, and so does a value too big for long long. "-1" does parse, so the sign needs its
// own check.
util::Result<long long> Number(const std::string& flag, const std::string& text, long long max) {
  long long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0 || n > max) {
    return util::Fail(flag + ": not a number from 0 to " + std::to_string(max) + ": " + text);
  }
  return n;
}

}  // namespace

util::Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--exit-on-stdin-eof") {
      options.exit_on_stdin_eof = true;
      continue;
    }
    // This check comes before the flag is recognised, so an unknown flag in last place gets this
    // message and one with a word after it gets the message at the end of the chain.
    if (i + 1 >= args.size()) return util::Fail(flag + ": needs a value, or unknown flag");
    // The next word is taken whatever it looks like: "--secret --port" sets the secret to
    // "--port". The increment keeps the loop from reading the value as a flag.
    const std::string& value = args[++i];
    if (flag == "--port") {
      auto n = Number(flag, value, 65535);
      if (!n) return std::unexpected(n.error());
      // The cast cannot lose anything, as Number has already held the value to 0 through 65535.
      options.port = static_cast<int>(*n);
    } else if (flag == "--proxies") {
      auto n = Number(flag, value, 10'000'000);
      if (!n) return std::unexpected(n.error());
      options.proxies = static_cast<std::size_t>(*n);
    } else if (flag == "--scenario") {
      options.scenario_path = value;
    } else if (flag == "--mode") {
      if (value != "rule" && value != "global" && value != "direct") {
        return util::Fail("--mode: rule, global or direct, not " + value);
      }
      options.mode = value;
    } else if (flag == "--secret") {
      options.secret = value;
    } else if (flag == "--slow-listing") {
      auto n = Number(flag, value, 10'000);
      if (!n) return std::unexpected(n.error());
      options.slow_listing_ms = static_cast<int>(*n);
    } else if (flag == "--base-path") {
      // Brought to one form, with a leading slash and no trailing one: "api//" becomes "/api", and
      // "/" becomes empty, which is the same as no prefix.
      options.base_path = value;
      while (!options.base_path.empty() && options.base_path.back() == '/') options.base_path.pop_back();
      if (!options.base_path.empty() && options.base_path.front() != '/') {
        options.base_path.insert(options.base_path.begin(), '/');
      }
    } else {
      return util::Fail("unknown flag: " + flag);
    }
  }
  return options;
}

}  // namespace standin
