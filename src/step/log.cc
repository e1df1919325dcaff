#include "step/log.h"

#include "api/line_reader.h"
#include "model/log_line.h"
#include "model/type.h"
#include "tui/terminal.h"
#include "util/diag.h"
#include "util/signals.h"

namespace step {
namespace {

constexpr std::string_view kPrompt = "Press Ctrl + C to exit\n";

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

  // The end of the stream, a failed read (as after a cancellation) and an
  // overlong line all end the screen without an error.
  TRY(api::Follow(
      *stream,
      [&handle](std::string_view line, std::string& out) -> util::Result<bool> {
        TRY(handle(line, out));
        return true;
      },
      [write](std::string_view out) -> util::Status {
        write(out);
        return {};
      }));
  return {};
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
  model::AppendLogLine(out, log);
  return {};
}

util::Result<std::unique_ptr<Step>> Log::Run() {
  tui::QuietInput quiet;  // keys typed here would break the line drawn in place
  return showStream(*this, &api::Client::GetLogs, handleLogLine, util::WriteErr);
}

}  // namespace step
