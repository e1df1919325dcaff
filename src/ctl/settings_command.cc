// `zorvactl settings`: the stored URL and secret shown, or one of them
// stored, as the settings screen of zorva-cli stores it.

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "ctl/commands.h"
#include "ctl/daemon.h"
#include "ctl/output.h"
#include "ctl/settings.h"
#include "storage/settings.h"
#include "storage/snapshot.h"
#include "storage/storage.h"
#include "util/diag.h"
#include "util/signals.h"

namespace ctl {
namespace {

constexpr std::string_view kUrlSetting = "url";
constexpr std::string_view kSecretSetting = "secret";
constexpr std::string_view kSecretPrompt = "Secret: ";
// A line longer than this is no secret anyone typed or pasted.
constexpr std::size_t kLongestSecret = 64 * 1024;

Fallible<void> show(const Args& args) {
  auto read = storage::ReadSnapshot();
  if (!read) return Fail(kFailed, read.error().message);
  const storage::Snapshot stored = std::move(*read).value_or(storage::Snapshot{});
  const std::string url = ShownUrl(stored.Url.value_or(std::string(storage::kDefaultUrl)));
  const bool secret = !stored.Secret.value_or(std::string(storage::kDefaultSecret)).empty();
  if (args.Json) {
    std::string out = "{";
    AppendStringField(out, "url", url);
    out += ",\"secret\":";
    out += secret ? "true" : "false";
    return Print(out + "}\n");
  }
  return Print(Columns({{"url", url}, {"secret", secret ? "set" : "not set"}}, OutputIsTerminal()));
}

// The first line of standard input, its line end dropped; on a terminal
// asked for on standard error and not echoed.
Fallible<std::string> readSecret() {
  termios saved{};
  const bool terminal = ::isatty(0) == 1 && ::tcgetattr(0, &saved) == 0;
  util::TerminalModeGuard guard;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // A signal that ends the run puts the echo back first.
    guard = util::GuardTerminalMode(0, saved, quiet);
    (void)::tcsetattr(0, TCSAFLUSH, &quiet);
    util::WriteErr(kSecretPrompt);
  }
  std::string line;
  bool ended = false, read_any = false;
  while (!ended && line.size() <= kLongestSecret) {
    char c;
    const ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(kFailed, std::string("standard input: ") + std::strerror(errno));
    if (n == 0) break;
    read_any = true;
    ended = c == '\n';
    if (!ended) line += c;
  }
  if (terminal) {
    guard.Reset();
    (void)::tcsetattr(0, TCSAFLUSH, &saved);
    util::WriteErr("\n");
  }
  if (!read_any) return Fail(kUsage, "no secret on standard input: settings secret reads one line from it");
  if (line.size() > kLongestSecret) return Fail(kUsage, "the secret's line is longer than 64 KiB");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Stores one setting as the settings screen does: the store made when it
// is missing, and its lock taken, for about a second at most.
Fallible<void> store(std::string_view setting, const std::string& value) {
  auto opened = storage::Client::Open();
  if (!opened) return Fail(kFailed, opened.error().message);
  const util::Status written = setting == kUrlSetting ? opened->SetUrl(value) : opened->SetSecret(value);
  opened->Close();
  if (!written) return Fail(kFailed, written.error().message);
  return {};
}

}  // namespace

Fallible<void> Settings(const Args& args) {
  if (args.Url) return Fail(kUsage, "the command settings takes no option --url: settings url URL stores one");
  if (args.Operands.empty()) return show(args);
  const std::string& setting = args.Operands[0];
  if (setting == kUrlSetting) {
    if (args.Operands.size() < 2) return Fail(kUsage, "settings url needs the URL");
    const std::string& url = args.Operands[1];
    if (auto refused = RefusedUrl(url)) return Fail(kUsage, HideCredentials(*refused, url));
    return store(kUrlSetting, url);
  }
  if (setting == kSecretSetting) {
    // Never from the command line, where ps(1) would show it.
    if (args.Operands.size() > 1) {
      return Fail(kUsage, "settings secret takes no argument: it reads the secret from standard input");
    }
    const std::string secret = TRY(readSecret());
    return store(kSecretSetting, secret);
  }
  return Fail(kUsage, "no setting \"" + setting + "\": url or secret");
}

}  // namespace ctl
