#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/client.h"
#include "api/context.h"
#include "api/stream.h"
#include "step/step.h"
#include "util/error.h"

namespace step {

/// True when `error` is a cancellation: its text ends with "context canceled".
/// The one test of both programs, which the HTTP layer's cancellation words.
using api::IsCanceled;

/// Opens a live stream under the given cancellation context.
using OpenStream = std::function<util::Result<std::unique_ptr<api::Stream>>(const api::Context&)>;

/// Handles one line of a live stream (without its line end). What the line
/// shows is appended to `out`; the output of all lines of one read is
/// written together.
using HandleLine = std::function<util::Status(std::string_view line, std::string& out)>;

/// Writes a screen's output: util::WriteOut or util::WriteErr.
using WriteOutput = bool (*)(std::string_view);

/// Runs a live stream screen: a watcher that cancels the stream at the next
/// SIGINT or SIGTERM, the prompt, then every line of the stream through
/// `handle`. Returns the error of opening the stream or of a line; the end
/// of the stream, a failed read (as after a cancellation) and an overlong
/// line end it without one.
[[nodiscard]] util::Status handleReaderWithInterrupt(const OpenStream& open, const HandleLine& handle,
                                                     WriteOutput write);

/// What a screen that Ctrl+C cuts short hands on: its LastStep when its
/// work ended or was cancelled; any other error, unchanged; the end of the
/// input once the terminal has hung up.
[[nodiscard]] util::Result<std::unique_ptr<Step>> backUnlessFailed(Screen& screen,
                                                                   const util::Status& ended);

/// One of the client's live streams, opened under a cancellation context.
using StreamOf =
    util::Result<std::unique_ptr<api::Stream>> (api::Client::*)(const api::Context&) const;

/// The Run of a live stream screen: the stream `open` of its client through
/// handleReaderWithInterrupt, then back to its LastStep.
[[nodiscard]] util::Result<std::unique_ptr<Step>> showStream(Screen& screen, StreamOf open,
                                                             const HandleLine& handle,
                                                             WriteOutput write);

/// The log line of one stream line: "[level] payload" as a diagnostic line.
[[nodiscard]] util::Status handleLogLine(std::string_view line, std::string& out);

/// The screen behind "Proxy Log": the daemon's live log on standard error.
struct Log : Screen {
  using Screen::Screen;
  [[nodiscard]] util::Result<std::unique_ptr<Step>> Run() override;
};

}  // namespace step
