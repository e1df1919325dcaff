// How long the program takes from its start to the first frame of the main
// menu, against the stand-in daemon listing 20,000 proxies, next to one curl
// process fetching the two answers that frame waits for (/proxies, the
// connection check, and /configs, the mode check). Also in-process: the API
// client's two calls beside libcurl fetching the same two answers into
// memory. Both against the daemon writing at once and against it writing
// the listing 64 KiB at a time, 2 ms apart.
//
//   startup_bench [proxies] [runs]    the median of `runs` starts of each
//                                     (default 20000 and 9); exit status 1
//                                     when one of ours exceeds 1.2 times
//                                     curl's
//   startup_bench --static NAME [proxies] [runs]
//                                     the static program (ZORVA_CLI_UNDER_TEST)
//                                     from the quick writer only, as whole
//                                     processes, its rows named after NAME;
//                                     aim 0.85 times curl's, the static
//                                     program loading no shared library

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/client.h"
#include "support.h"
#include "tests/support/settings.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kName = "startup_bench";
constexpr double kAim = 1.2;
constexpr double kStaticAim = 0.85;

// Seconds from starting the program to its first whole main-menu frame.
util::Result<double> startToMainMenu(const std::string& home) {
  const auto start = bench::Clock::now();
  auto pty = bench::StartProgram(home);
  if (!pty) return std::unexpected(pty.error());
  if (!pty->WaitFor(bench::kMainMenuEnd, 0, bench::kPatience)) return util::Fail("no main menu");
  const double took = bench::Seconds(bench::Clock::now() - start);
  if (!bench::HoldsFullMainMenu(pty->Output())) {
    return util::Fail("the first menu is not the full main menu: " + pty->Output());
  }
  pty->Send("\x04");
  (void)pty->WaitExit(bench::kPatience);
  return took;
}

// Seconds for libcurl, in this process, to fetch both answers into memory
// on one handle, as the API client does.
util::Result<double> curlInProcess(const std::string& url) {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return util::Fail("curl_easy_init failed");
  std::string body;
  const auto keep = +[](char* data, std::size_t size, std::size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
  };
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  const auto start = bench::Clock::now();
  for (const char* path : {"/proxies", "/configs"}) {
    body.clear();
    curl_easy_setopt(handle, CURLOPT_URL, (url + path).c_str());
    if (curl_easy_perform(handle) != CURLE_OK) {
      curl_easy_cleanup(handle);
      return util::Fail("curl could not fetch " + std::string(path));
    }
  }
  const double took = bench::Seconds(bench::Clock::now() - start);
  curl_easy_cleanup(handle);
  return took;
}

// Seconds for the API client to make the main menu's two checks.
util::Result<double> clientInProcess(const std::string& url) {
  const api::Client client{.BaseURL = url, .Secret = ""};
  const auto start = bench::Clock::now();
  if (auto checked = client.CheckProxies(); !checked) return std::unexpected(checked.error());
  if (auto config = client.GetConfigs(); !config) return std::unexpected(config.error());
  return bench::Seconds(bench::Clock::now() - start);
}

struct Timings {
  double curl = 0, program = 0, curl_in_process = 0, client_in_process = 0;
};

util::Result<Timings> measure(const std::string& url, const std::string& home, int runs) {
  // In turns, so that both meet the same load on the machine.
  std::vector<double> curl_s, program_s, curl_in_s, client_in_s;
  for (int run = 0; run < runs; ++run) {
    auto curl = bench::TimeCommand(
        {"curl", "-s", "-o", "/dev/null", url + "/proxies", "-o", "/dev/null", url + "/configs"});
    if (!curl) return std::unexpected(curl.error());
    curl_s.push_back(*curl);
    auto program = startToMainMenu(home);
    if (!program) return std::unexpected(program.error());
    program_s.push_back(*program);
    auto curl_in = curlInProcess(url);
    if (!curl_in) return std::unexpected(curl_in.error());
    curl_in_s.push_back(*curl_in);
    auto client_in = clientInProcess(url);
    if (!client_in) return std::unexpected(client_in.error());
    client_in_s.push_back(*client_in);
  }
  return Timings{bench::Median(curl_s), bench::Median(program_s), bench::Median(curl_in_s),
                 bench::Median(client_in_s)};
}

}  // namespace

int main(int argc, char** argv) {
  std::string static_name;
  if (argc > 2 && std::string_view(argv[1]) == "--static") {
    static_name = argv[2];
    argc -= 2;
    argv += 2;
  }
  const long proxies = argc > 1 ? std::atol(argv[1]) : 20000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  if (proxies < 1 || runs < 1) return bench::Fail(kName, "usage: startup_bench [--static NAME] [proxies] [runs]");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const bool is_static = !static_name.empty();
  const double aim = is_static ? kStaticAim : kAim;
  const std::string aim_text = is_static ? "<= 0.85x" : "<= 1.20x";

  bool met = true;
  for (const bool slow : {false, true}) {
    if (is_static && slow) break;
    std::vector<std::string> args = {"--proxies", std::to_string(proxies)};
    if (slow) args.insert(args.end(), {"--slow-listing", "2"});
    auto daemon = testsupport::StandinDaemon::Start(args);
    if (!daemon) return bench::Fail(kName, daemon.error().message);
    const std::string url = daemon->BaseUrl();
    testsupport::TempDir home;
    if (auto wrote = testsupport::WriteSettings(home.path(), url, ""); !wrote) {
      return bench::Fail(kName, wrote.error().message);
    }
    auto t = measure(url, home.path(), runs);
    if (!t) return bench::Fail(kName, t.error().message);

    const std::string writer = slow ? ", slow writer" : "";
    std::printf("proxies %ld%s, median of %d runs each\n", proxies, writer.c_str(), runs);
    std::printf("curl /proxies /configs          %8.3f s\n", t->curl);
    std::printf("start to main menu              %8.3f s\n", t->program);
    std::printf("libcurl in-process, both        %8.3f s\n", t->curl_in_process);
    std::printf("API client in-process, checks   %8.3f s\n", t->client_in_process);
    for (auto [what, ours, reference, kind] :
         {std::tuple{"start-up to the main menu", t->program, t->curl, " curl"},
          std::tuple{"main menu checks in-process", t->client_in_process, t->curl_in_process, " libcurl"}}) {
      // The in-process row measures this bench's own libcurl, not the program's.
      if (is_static && std::string_view(what) != "start-up to the main menu") continue;
      const double ratio = ours / reference;
      met = met && ratio <= aim;
      const std::string prefix = is_static ? static_name + ": " : "";
      bench::PrintFigure({.name = prefix + what + ", " + std::to_string(proxies) + " proxies" + writer,
                          .ours = bench::FormatSeconds(ours),
                          .reference = bench::FormatSeconds(reference) + kind,
                          .ratio = ratio,
                          .aim = aim_text,
                          .verdict = ratio <= aim ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss});
    }
  }
  return met ? 0 : 1;
}
