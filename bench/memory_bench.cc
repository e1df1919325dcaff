// How much memory the program holds with the stand-in daemon's listing of
// 20,000 proxies: its peak resident size (VmHWM) once the first main menu is
// drawn, and again once "Select Proxy" and the member list of the group
// holding every proxy ("All Nodes") are drawn, beside the listing's size;
// then the main menu's peak with the largest listing the HTTP layer takes
// whole (64 MiB), and with a listing of ten proxies, the program's floor.
// Each point also shows the resident and proportional sizes (PSS) and their
// anonymous parts.
//
//   memory_bench [proxies]    default 20000; exit status 1 when a peak
//                             misses its aim
//   memory_bench --static NAME [proxies]
//                             the static program (ZORVA_CLI_UNDER_TEST): the
//                             two peaks with the listing and the floor, rows
//                             named after NAME, aims the listing + 6 MB at the
//                             main menu and + 8 MB at the member list

#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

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

// The largest body the HTTP layer reads whole.
constexpr double kLargestListing = 64 << 20;

struct Peaks {
  bench::Memory main_menu;
  bench::Memory member_list;
};

// With `group_row` null only up to the main menu.
util::Result<Peaks> measure(const std::string& home, const std::size_t* group_row) {
  auto pty = bench::StartProgram(home);
  if (!pty) return std::unexpected(pty.error());
  if (!pty->WaitFor(bench::kMainMenuEnd, 0, bench::kPatience)) return util::Fail("no main menu");
  if (!bench::HoldsFullMainMenu(pty->Output())) return util::Fail("not the full main menu");
  Peaks peaks;
  auto memory = bench::MemoryOf(pty->pid());
  if (!memory) return std::unexpected(memory.error());
  peaks.main_menu = *memory;
  if (group_row == nullptr) {
    pty->Send("\x04");
    (void)pty->WaitExit(bench::kPatience);
    return peaks;
  }

  std::size_t mark = pty->Mark();
  pty->Send("j\r");  // "Select Proxy"
  if (!pty->WaitFor("Proxy Mode: ", mark, bench::kPatience)) return util::Fail("no group list");
  mark = pty->Mark();
  pty->Send(std::string(*group_row, 'j') + "\r");
  // The member list is built whole before its first frame is written.
  if (!pty->WaitForPlain(std::string(kBigGroup) + ": ", mark, bench::kPatience) ||
      !pty->WaitFor("Latency Test", mark, bench::kPatience)) {
    return util::Fail("no member list of " + std::string(kBigGroup));
  }
  memory = bench::MemoryOf(pty->pid());
  if (!memory) return std::unexpected(memory.error());
  peaks.member_list = *memory;
  pty->Send("\x04");
  (void)pty->WaitExit(bench::kPatience);
  return peaks;
}

// The daemon with `proxies` entries and the program's settings pointing at
// it; the listing's text.
struct Setup {
  std::optional<testsupport::StandinDaemon> daemon;
  testsupport::TempDir home;
  std::string listing;
};

util::Status setUp(Setup& setup, long proxies) {
  auto daemon = testsupport::StandinDaemon::Start({"--proxies", std::to_string(proxies)});
  if (!daemon) return std::unexpected(daemon.error());
  setup.daemon.emplace(std::move(*daemon));
  const std::string url = setup.daemon->BaseUrl();
  auto listing = testsupport::RunCapture({"curl", "-s", url + "/proxies"},
                                         testsupport::ProgramEnv("/nonexistent"), "", bench::kPatience);
  if (!listing || listing->out.empty()) return util::Fail("curl could not fetch the listing");
  setup.listing = std::move(listing->out);
  return testsupport::WriteSettings(setup.home.path(), url, "");
}

bench::Figure::Verdict verdict(bool met) { return met ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss; }

// The static program's rows: no shared library's pages are left to set the
// floor, so the aims are the listing and a few megabytes.
int staticFigures(const std::string& name, double bytes, const Peaks& peaks, long proxies) {
  bool met = true;
  for (auto [what, peak, margin] : {std::tuple{"main menu", peaks.main_menu.peak, 6e6},
                                    std::tuple{"member list", peaks.member_list.peak, 8e6}}) {
    met = met && peak <= bytes + margin;
    bench::PrintFigure({.name = name + ": peak memory to the " + what + ", " + std::to_string(proxies) + " proxies",
                        .ours = bench::FormatMegabytes(peak),
                        .reference = bench::FormatMegabytes(bytes) + " listing",
                        .ratio = peak / bytes,
                        .aim = "<= 1x + " + std::to_string(static_cast<int>(margin / 1e6)) + " MB",
                        .verdict = verdict(peak <= bytes + margin)});
  }
  return met ? 0 : 1;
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
  if (proxies < 1) return bench::Fail(kName, "usage: memory_bench [--static NAME] [proxies]");

  Setup setup;
  if (auto set = setUp(setup, proxies); !set) return bench::Fail(kName, set.error().message);
  auto row = groupRow(setup.listing, kBigGroup);
  if (!row) return bench::Fail(kName, row.error().message);
  auto peaks = measure(setup.home.path(), &*row);
  if (!peaks) return bench::Fail(kName, peaks.error().message);

  const double bytes = static_cast<double>(setup.listing.size());
  if (!static_name.empty()) {
    std::printf("%s: proxies %ld, listing %.0f bytes\n", static_name.c_str(), proxies, bytes);
    std::printf("main menu    %s\n", bench::Describe(peaks->main_menu).c_str());
    std::printf("member list  %s\n", bench::Describe(peaks->member_list).c_str());
    Setup small;
    if (auto set = setUp(small, 10); !set) return bench::Fail(kName, set.error().message);
    auto floor = measure(small.home.path(), nullptr);
    if (!floor) return bench::Fail(kName, floor.error().message);
    std::printf("main menu, 10 proxies  %s\n", bench::Describe(floor->main_menu).c_str());
    return staticFigures(static_name, bytes, *peaks, proxies);
  }
  const double allowed = 3 * bytes + 10e6, stretch = bytes + 12e6;
  std::printf("proxies %ld, listing %.0f bytes; at most %.1f MB wanted (%.1f MB at the main menu, stretch)\n",
              proxies, bytes, allowed / 1e6, stretch / 1e6);
  std::printf("main menu    %s\n", bench::Describe(peaks->main_menu).c_str());
  std::printf("member list  %s\n", bench::Describe(peaks->member_list).c_str());
  bool met = true;
  for (auto [what, peak] : {std::pair{"main menu", peaks->main_menu.peak},
                            std::pair{"member list", peaks->member_list.peak}}) {
    met = met && peak < allowed;
    bench::PrintFigure(
        {.name = std::string("peak memory to the ") + what + ", " + std::to_string(proxies) + " proxies",
         .ours = bench::FormatMegabytes(peak),
         .reference = bench::FormatMegabytes(bytes) + " listing",
         .ratio = peak / bytes,
         .aim = "< 3x + 10 MB",
         .verdict = verdict(peak < allowed)});
  }
  bench::PrintFigure({.name = "peak memory to the main menu (stretch), " + std::to_string(proxies) + " proxies",
                      .ours = bench::FormatMegabytes(peaks->main_menu.peak),
                      .reference = bench::FormatMegabytes(bytes) + " listing",
                      .ratio = peaks->main_menu.peak / bytes,
                      .aim = "< 1x + 12 MB",
                      .verdict = verdict(peaks->main_menu.peak < stretch)});

  // The floor: everything but the listing.
  Setup small;
  if (auto set = setUp(small, 10); !set) return bench::Fail(kName, set.error().message);
  auto floor = measure(small.home.path(), nullptr);
  if (!floor) return bench::Fail(kName, floor.error().message);
  std::printf("main menu, 10 proxies  %s\n", bench::Describe(floor->main_menu).c_str());

  // The largest listing: as many proxies as keep it under the cap.
  const long largest = static_cast<long>(kLargestListing * 0.93 / (bytes / static_cast<double>(proxies)));
  Setup big;
  if (auto set = setUp(big, largest); !set) return bench::Fail(kName, set.error().message);
  auto big_peaks = measure(big.home.path(), nullptr);
  if (!big_peaks) return bench::Fail(kName, big_peaks.error().message);
  const double big_bytes = static_cast<double>(big.listing.size());
  const double big_allowed = 1.3 * big_bytes + 20e6;
  std::printf("main menu, %ld proxies, listing %.1f MB  %s\n", largest, big_bytes / 1e6,
              bench::Describe(big_peaks->main_menu).c_str());
  met = met && big_peaks->main_menu.peak < big_allowed;
  bench::PrintFigure({.name = "peak memory to the main menu, " + std::to_string(largest) + " proxies",
                      .ours = bench::FormatMegabytes(big_peaks->main_menu.peak),
                      .reference = bench::FormatMegabytes(big_bytes) + " listing",
                      .ratio = big_peaks->main_menu.peak / big_bytes,
                      .aim = "< 1.3x + 20 MB",
                      .verdict = verdict(big_peaks->main_menu.peak < big_allowed)});
  return met ? 0 : 1;
}
