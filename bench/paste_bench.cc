// How a paste into the secret prompt grows with its length: the time from
// the paste to the prompt's closing line, for 100,000 characters beside a
// hundred times that of 1,000. A prompt that drew every character would
// take time growing with the square of the length, a hundred times the
// scaled-up time; one that draws once the keys have come stays near it
// (the long paste reaches the program in the terminal's pieces of a few
// thousand bytes, the short one in one).
//
//   paste_bench [characters]   prints both times (best of three rounds
//                              each, default 100,000 characters); exit
//                              status 1 when the long paste takes more
//                              than three times the short one's time
//                              scaled up

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support.h"
#include "tests/support/settings.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kName = "paste_bench";
constexpr double kAim = 3.0;  // of the short paste's time, scaled up
constexpr int kRounds = 3;    // best of: the machine may be busy with other work
constexpr std::size_t kShort = 1000;
constexpr std::string_view kPromptFrame = "\x1b[1mZorva API Secret";   // the prompt line
constexpr std::string_view kClosingLine = "\x1b[2mZorva API Secret";  // once it accepted

// Seconds from pasting `characters` (after Ctrl+U, which clears the
// secret of the round before) to the prompt's closing line, opening the
// prompt from the short main menu of a program without a daemon.
util::Result<double> pasteTime(testsupport::PtySession& pty, std::size_t characters) {
  std::size_t mark = pty.Mark();
  pty.Send("\r");  // "CLI config"
  if (!pty.WaitFor("Zorva API Secret", mark, bench::kPatience)) return util::Fail("no settings list");
  mark = pty.Mark();
  pty.Send("j\r");
  if (!pty.WaitFor(kPromptFrame, mark, bench::kPatience)) return util::Fail("no secret prompt");
  mark = pty.Mark();
  const auto start = bench::Clock::now();
  pty.Send("\x15" + std::string(characters, 'x') + "\r");
  if (!pty.WaitFor(kClosingLine, mark, bench::kPatience)) return util::Fail("the paste was not taken in");
  const double seconds = bench::Seconds(bench::Clock::now() - start);
  if (!pty.WaitFor(bench::kMainMenuEnd, mark, bench::kPatience)) return util::Fail("no main menu after the prompt");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t characters = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  // A daemon that is gone: the menu is the short one, whatever the secret.
  auto gone = testsupport::StandinDaemon::Start();
  if (!gone) return bench::Fail(kName, gone.error().message);
  const std::string url = gone->BaseUrl();
  gone->Stop();

  testsupport::TempDir home;
  if (auto wrote = testsupport::WriteSettings(home.path(), url, ""); !wrote) {
    return bench::Fail(kName, wrote.error().message);
  }
  auto pty = bench::StartProgram(home.path());
  if (!pty) return bench::Fail(kName, pty.error().message);
  if (!pty->WaitFor(bench::kMainMenuEnd, bench::kPatience)) return bench::Fail(kName, "no main menu");

  double short_s = 1e9, long_s = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto taken = pasteTime(*pty, kShort);
    if (!taken) return bench::Fail(kName, taken.error().message);
    short_s = std::min(short_s, *taken);
    taken = pasteTime(*pty, characters);
    if (!taken) return bench::Fail(kName, taken.error().message);
    long_s = std::min(long_s, *taken);
  }
  pty->Send("\x04");
  (void)pty->WaitExit(bench::kPatience);

  const double scale = static_cast<double>(characters) / kShort;
  const double ratio = long_s / (short_s * scale);
  std::printf("%zu characters  %8.3f s\n", kShort, short_s);
  std::printf("%zu characters  %8.3f s\n", characters, long_s);
  char reference[64];
  std::snprintf(reference, sizeof reference, "%s x %.0f, %zu chars", bench::FormatSeconds(short_s).c_str(), scale,
                kShort);
  bench::PrintFigure(
      {.name = "secret prompt, " + std::to_string(characters) + "-char paste",
       .ours = bench::FormatSeconds(long_s),
       .reference = reference,
       .ratio = ratio,
       .aim = "<= 3.00x",
       .verdict = ratio <= kAim ? bench::Figure::Verdict::Pass : bench::Figure::Verdict::Miss});
  return ratio <= kAim ? 0 : 1;
}
