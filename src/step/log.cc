#include "step/log.h"

#include <ctime>

#include "api/line_reader.h"
#include "model/type.h"
#include "tui/terminal.h"
#include "util/diag.h"
#include "util/signals.h"
#include "util/terminal_text.h"

namespace step {
namespace {

constexpr std::string_view kPrompt = "Press Ctrl + C to exit\n";

// The logger's date and time prefix. It changes once a second; formatting
// it for every line would take most of the time a burst of lines needs.
// Only the main flow writes log lines.
const std::string& logPrefix() {
  static std::time_t second = -1;
  static std::string prefix;
  std::time_t now = std::time(nullptr);
  if (now != second) {
    second = now;
    prefix = util::Timestamp();
  }
  return prefix;
}

}  // namespace

util::Status handleReaderWithInterrupt(const OpenStream& open, const HandleLine& handle,
                                       WriteOutput write) {
  // When the screen ends without a signal, its registration stays, keeping
  // the signals caught until the next one; the watch ending with this scope
  // drops only the callback, which has no stream left to cancel.
  api::Context ctx = api::Context::Make();
  const util::SignalWatch watch = TRY(util::SignalWatch::Start([ctx] { ctx.Cancel(); }));

  util::WriteOut(kPrompt);
  const std::unique_ptr<api::Stream> stream = TRY(open(ctx));

  api::LineReader reader(*stream);
  std::string out;
  auto on_line = [&](std::string_view line) { return handle(line, out); };
  for (;;) {
    auto more = reader.ReadChunk(on_line);
    if (!out.empty()) {
      write(out);
      out.clear();
    }
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

util::Result<std::unique_ptr<Step>> backUnlessFailed(Screen& screen, const util::Status& ended) {
  // The watchers' cancel also comes when the terminal has hung up: then
  // there is nobody to go back to, and the program ends as at the end of
  // its input.
  if (util::TerminalHungUp()) return util::Fail(std::string(util::kEndOfInput));
  if (!ended && !IsCanceled(ended.error())) return std::unexpected(ended.error());
  return std::move(screen.LastStep);
}

util::Result<std::unique_ptr<Step>> showStream(Screen& screen, StreamOf open,
                                               const HandleLine& handle, WriteOutput write) {
  const api::Client& client = screen.Client;
  auto ended = handleReaderWithInterrupt(
      [&client, open](const api::Context& ctx) { return (client.*open)(ctx); }, handle, write);
  return backUnlessFailed(screen, ended);
}

util::Status handleLogLine(std::string_view line, std::string& out) {
  // Only the main flow reads log lines; the scratch spares each line of a
  // burst its allocations.
  static model::LogScratch scratch;
  const model::LogView log = TRY(model::DecodeLogView(line, scratch));
  // The diagnostic line of "[level] payload\n": it already ends with its
  // line feed, so the logger's prefix is all that goes in front.
  out += logPrefix();
  out += '[';
  out += model::String(log.Type);
  out += "] ";
  // Printable text was checked while it was read; only other text is
  // looked at again.
  if (log.Printable) {
    out += log.Payload;
  } else {
    util::AppendSafeEntry(out, log.Payload);
  }
  out += '\n';
  return {};
}

util::Result<std::unique_ptr<Step>> Log::Run() {
  tui::QuietInput quiet;  // keys typed here would break the line drawn in place
  return showStream(*this, &api::Client::GetLogs, handleLogLine, util::WriteErr);
}

}  // namespace step
