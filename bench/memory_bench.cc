// How much memory the program holds with the stand-in daemon's listing of
// 20,000 proxies: its peak resident size (VmHWM) once the first main menu is
// drawn, and again once "Select Proxy" and the member list of the group
// holding every proxy ("All Nodes") are drawn, beside the listing's size.
//
//   memory_bench [proxies]    default 20000; exit status 1 when a peak
//                             reaches three times the listing plus 10 MB

#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support.h"
#include "tests/support/paths.h"
#include "tests/support/run_capture.h"
#include "tests/support/settings.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kName = "memory_bench";
constexpr const char* kBigGroup = "All Nodes";

// The position of `group` in the proxy selection's list of groups: the
// listing's selector groups in the listing's order, "GLOBAL" left out.
util::Result<std::size_t> groupRow(const std::string& listing, std::string_view group) {
  simdjson::dom::parser parser;
  simdjson::dom::object proxies;
  if (parser.parse(listing)["proxies"].get(proxies) != simdjson::SUCCESS) {
    return util::Fail("the listing is not a proxies object");
  }
  std::size_t row = 0;
  for (auto [name, entry] : proxies) {
    std::string_view type;
    if (entry["type"].get(type) != simdjson::SUCCESS || type != "Selector" || name == "GLOBAL") continue;
    if (name == group) return row;
    ++row;
  }
  return util::Fail("no selector group " + std::string(group) + " in the listing");
}

struct Peaks {
  double main_menu = 0;    // bytes
  double member_list = 0;  // bytes
};

util::Result<Peaks> measure(const std::string& home, std::size_t group_row) {
  auto pty = bench::StartProgram(home);
  if (!pty) return std::unexpected(pty.error());
  if (!pty->WaitFor(bench::kMainMenuEnd, 0, bench::kPatience)) return util::Fail("no main menu");
  if (!bench::HoldsFullMainMenu(pty->Output())) return util::Fail("not the full main menu");
  Peaks peaks;
  auto peak = bench::PeakResidentBytes(pty->pid());
  if (!peak) return std::unexpected(peak.error());
  peaks.main_menu = *peak;

  std::size_t mark = pty->Mark();
  pty->Send("j\r");  // "Select Proxy"
  if (!pty->WaitFor("Proxy Mode: ", mark, bench::kPatience)) return util::Fail("no group list");
  mark = pty->Mark();
  pty->Send(std::string(group_row, 'j') + "\r");
  // The member list is built whole before its first frame is written.
  if (!pty->WaitForPlain(std::string(kBigGroup) + ": ", mark, bench::kPatience) ||
      !pty->WaitFor("Latency Test", mark, bench::kPatience)) {
    return util::Fail("no member list of " + std::string(kBigGroup));
  }
  peak = bench::PeakResidentBytes(pty->pid());
  if (!peak) return std::unexpected(peak.error());
  peaks.member_list = *peak;
  pty->Send("\x04");
  (void)pty->WaitExit(bench::kPatience);
  return peaks;
}

}  // namespace

int main(int argc, char** argv) {
  const long proxies = argc > 1 ? std::atol(argv[1]) : 20000;
  if (proxies < 1) return bench::Fail(kName, "usage: memory_bench [proxies]");

  auto daemon = testsupport::StandinDaemon::Start({"--proxies", std::to_string(proxies)});
  if (!daemon) return bench::Fail(kName, daemon.error().message);
  const std::string url = daemon->BaseUrl();
  auto listing = testsupport::RunCapture({"curl", "-s", url + "/proxies"},
                                         testsupport::ProgramEnv("/nonexistent"), "", bench::kPatience);
  if (!listing || listing->out.empty()) return bench::Fail(kName, "curl could not fetch the listing");
  auto row = groupRow(listing->out, kBigGroup);
  if (!row) return bench::Fail(kName, row.error().message);

  testsupport::TempDir home;
  if (auto wrote = testsupport::WriteSettings(home.path(), url, ""); !wrote) {
    return bench::Fail(kName, wrote.error().message);
  }
  auto peaks = measure(home.path(), *row);
  if (!peaks) return bench::Fail(kName, peaks.error().message);

  const double bytes = static_cast<double>(listing->out.size());
  const double allowed = 3 * bytes + 10e6;
  std::printf("proxies %ld, listing %.0f bytes; at most %.1f MB wanted\n", proxies, bytes, allowed / 1e6);
  std::printf("peak through the main menu    %8.1f MB\n", peaks->main_menu / 1e6);
  std::printf("peak through the member list  %8.1f MB\n", peaks->member_list / 1e6);
  bool met = true;
  for (auto [what, peak] :
       {std::pair{"main menu", peaks->main_menu}, std::pair{"member list", peaks->member_list}}) {
    met = met && peak < allowed;
    bench::PrintFigure(
        {.name = std::string("peak memory to the ") + what + ", " + std::to_string(proxies) + " proxies",
         .ours = bench::FormatMegabytes(peak),
         .reference = bench::FormatMegabytes(bytes) + " listing",
         .ratio = peak / bytes,
         .aim = "< 3x + 10 MB",
         .verdict = peak < allowed ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss});
  }
  return met ? 0 : 1;
}
