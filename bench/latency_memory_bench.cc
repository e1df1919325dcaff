// How the latency test's memory grows with its group, through the program
// on a pseudo-terminal: its peak resident size once a test of 20,000 and of
// 200,000 members has ended, the growth per member between the two beside
// the budget of 200 bytes (the listing's own growth, which the program
// holds twice while it decodes, set aside); then a test of 3,000,000
// members under a 3 GiB address space (RLIMIT_AS, what a 32-bit box has),
// cut short by Ctrl+C once it has run a while, after which the program
// must still show the proxy selection. Probes are answered after 1 ms by
// the bench's event-driven server.
//
//   latency_memory_bench    exit status 1 when an aim is missed

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "probe_server.h"
#include "support.h"
#include "tests/support/settings.h"
#include "tests/support/temp_dir.h"
#include "util/descriptor_table.h"

namespace {

constexpr const char* kName = "latency_memory_bench";
constexpr int kSmall = 20'000, kLarge = 200'000, kHuge = 3'000'000;
constexpr double kBudgetPerMember = 200;        // bytes
constexpr long kAddressSpaceKiB = 3L << 20;     // 3 GiB
constexpr auto kProbeHold = std::chrono::milliseconds(1);
constexpr auto kHugeRunsFor = std::chrono::seconds(20);  // before its Ctrl+C

std::string listingOf(int members) { return bench::GroupListing(members, ""); }

struct Outcome {
  double peak = 0;     // resident, VmHWM
  double virt = 0;     // address space, VmPeak
  std::uint64_t probes = 0;
  bool interrupted = false;
};

// One latency test of `members` through the program: main menu, "Select
// Proxy", the group, "Latency Test", then the next proxy selection; with
// `interrupt_after`, a Ctrl+C that long into the test.
util::Result<Outcome> runTest(int members, const std::string& shell,
                              std::optional<std::chrono::seconds> interrupt_after) {
  auto server = bench::ProbeServer::Start(listingOf(members), kProbeHold);
  if (!server) return std::unexpected(server.error());
  testsupport::TempDir home;
  if (auto wrote = testsupport::WriteSettings(home.path(), (*server)->BaseUrl(), ""); !wrote) {
    return std::unexpected(wrote.error());
  }
  auto pty = bench::StartProgram(home.path(), {.shell = shell});
  if (!pty) return std::unexpected(pty.error());
  if (!pty->WaitFor(bench::kMainMenuEnd, bench::kPatience)) return util::Fail("no main menu: " + pty->Stderr());
  pty->Send("j\r");  // "Select Proxy"
  if (!pty->WaitFor("Proxy Mode: ", bench::kPatience)) return util::Fail("no group list: " + pty->Stderr());
  std::size_t mark = pty->Mark();
  pty->Send("\r");  // the one group
  if (!pty->WaitFor("Latency Test", mark, bench::kPatience)) return util::Fail("no member list: " + pty->Stderr());
  mark = pty->Mark();
  pty->Send("\r");  // "Latency Test"
  Outcome outcome;
  if (interrupt_after) {
    if (pty->WaitFor("Proxy Mode: ", mark, *interrupt_after)) return util::Fail("the test ended before its Ctrl+C");
    pty->Send("\x03");
    outcome.interrupted = true;
  }
  if (!pty->WaitFor("Proxy Mode: ", mark, bench::kPatience)) {
    return util::Fail("no proxy selection after the test: " + pty->Stderr());
  }
  auto memory = bench::MemoryOf(pty->pid());
  if (!memory) return std::unexpected(memory.error());
  outcome.peak = memory->peak;
  outcome.virt = memory->address_space;
  outcome.probes = (*server)->DelayRequests();
  pty->Send("\x04");
  auto status = pty->WaitExit(bench::kPatience);
  if (!status || !WIFEXITED(*status)) return util::Fail("the program did not end after the test");
  return outcome;
}

bench::Figure::Verdict verdict(bool met) { return met ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss; }

}  // namespace

int main() {
  (void)util::RaiseDescriptorLimit();
  auto small = runTest(kSmall, "", std::nullopt);
  if (!small) return bench::Fail(kName, small.error().message);
  auto large = runTest(kLarge, "", std::nullopt);
  if (!large) return bench::Fail(kName, large.error().message);
  const double listing_growth = static_cast<double>(listingOf(kLarge).size() - listingOf(kSmall).size());
  const double per_member = (large->peak - small->peak - 2 * listing_growth) / (kLarge - kSmall);
  std::printf("%d members: peak %.1f MB; %d members: peak %.1f MB; listing +%.1f MB\n", kSmall,
              small->peak / 1e6, kLarge, large->peak / 1e6, listing_growth / 1e6);
  std::printf("growth per member, the listing twice aside: %.0f bytes\n", per_member);
  bool met = per_member <= kBudgetPerMember;
  bench::PrintFigure(
      bench::GrowthFigure("latency test's peak growth, 20,000 to 200,000 members", per_member, kBudgetPerMember));

  const std::string limited = "ulimit -v " + std::to_string(kAddressSpaceKiB) + " && exec \"$0\"";
  auto huge = runTest(kHuge, limited, kHugeRunsFor);
  const bool survived = huge.has_value();
  if (survived) {
    std::printf("%d members under ulimit -v %ld: %llu probes answered before Ctrl+C, peak %.1f MB resident, "
                "%.1f MB address space\n",
                kHuge, kAddressSpaceKiB, static_cast<unsigned long long>(huge->probes), huge->peak / 1e6,
                huge->virt / 1e6);
  } else {
    std::printf("%d members under ulimit -v %ld: %s\n", kHuge, kAddressSpaceKiB, huge.error().message.c_str());
  }
  bench::PrintFigure({.name = "latency test of 3,000,000 members, 3 GiB address space",
                      .ours = survived ? bench::FormatMegabytes(huge->virt) + " to Ctrl+C" : "failed",
                      .reference = bench::FormatMegabytes(static_cast<double>(kAddressSpaceKiB) * 1024) + " limit",
                      .ratio = survived ? huge->virt / (static_cast<double>(kAddressSpaceKiB) * 1024) : 0,
                      .aim = "runs, < 1.00x",
                      .verdict = verdict(survived)});
  met = met && survived;
  return met ? 0 : 1;
}
