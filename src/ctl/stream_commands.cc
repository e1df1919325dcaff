// The live streams: traffic rates and the daemon's log, until a count, the
// stream's end, Ctrl+C or SIGTERM.

#include <atomic>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/line_reader.h"
#include "api/request.h"
#include "api/round_trip.h"
#include "ctl/commands.h"
#include "ctl/output.h"
#include "ctl/sparkline.h"
#include "model/figures.h"
#include "model/log_line.h"
#include "model/type.h"
#include "tui/block.h"
#include "tui/width.h"
#include "util/signals.h"

namespace ctl {
namespace {

constexpr std::size_t kSparkSamples = 60;
// Wipes what a longer earlier rate line left.
constexpr std::string_view kClearLine = "\x1b[K";

// The local time as RFC 3339 gives it, with the offset from UTC
// ("2027-01-04T03:05:09+01:00"): made once a second, a burst of lines
// sharing it.
std::string_view rfc3339Now() {
  static std::time_t made_at = -1;
  static std::string text;
  const std::time_t now = std::time(nullptr);
  if (now == made_at) return text;
  std::tm local{};
  char stamp[40] = "";
  if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
  text = stamp;
  // strftime writes the offset as "+hhmm"; RFC 3339 has "+hh:mm".
  if (text.size() >= 5) text.insert(text.size() - 2, ":");
  made_at = now;
  return text;
}

// Handles one line; appends what to print to `out`. Returns false once the
// stream has given all that was asked for.
using LineHandler = std::function<Fallible<bool>(std::string_view line, std::string& out)>;

using StreamOf = util::Result<std::unique_ptr<api::Stream>> (api::Client::*)(const api::Context&) const;

// Opens the stream and hands its lines to `handle` until it is done.
Fallible<void> followOpened(const api::Client& client, StreamOf open, const LineHandler& handle,
                           const api::Context& ctx) {
  auto stream = (client.*open)(ctx);
  if (!stream) {
    if (stream.error().kind == util::ErrorKind::Canceled) return {};
    return Fail(kNoDaemon, stream.error().message);
  }
  if (util::Status ok = api::CheckStatus(**stream); !ok) {
    return Fail(kNoDaemon, api::RequestFailureText("GET", ok.error().url, ok.error().message));
  }
  // The failure of a line or of printing, as ctl words it; the follower
  // passes on only its message.
  std::optional<Failure> failed;
  auto line = [&](std::string_view text, std::string& out) -> util::Result<bool> {
    auto more = handle(text, out);
    if (!more) {
      failed = std::move(more.error());
      return util::Fail(failed->Message);
    }
    return *more;
  };
  auto print = [&](std::string_view out) -> util::Status {
    if (auto printed = Print(out); !printed) {
      failed = std::move(printed.error());
      return util::Fail(failed->Message);
    }
    return {};
  };
  const util::Result<api::Followed> followed = api::Follow(**stream, line, print);
  if (!followed) return std::unexpected(std::move(*failed));
  switch (followed->End) {
    case api::FollowEnd::TooLong:
      return Fail(kFailed, "a line of the stream is longer than " + std::to_string(api::LineReader::kDefaultLimit) +
                               " bytes");
    case api::FollowEnd::ReadFailed: return Fail(kFailed, followed->ReadError.message);
    case api::FollowEnd::Enough:
    case api::FollowEnd::End:
    case api::FollowEnd::Canceled: break;
  }
  return {};
}

// `followOpened` under the watches for a signal and for the reader of the
// output going away.
Fallible<void> follow(const api::Client& client, StreamOf open, const LineHandler& handle) {
  api::Context ctx = api::Context::Make();
  auto watch = util::SignalWatch::Start([ctx] { ctx.Cancel(); });
  if (!watch) return Fail(kFailed, watch.error().message);
  // A stream may stay quiet for hours: its reader going away ends it now.
  std::atomic<bool> reader_gone{false};
  util::ReaderWatch reader([&] {
    reader_gone.store(true);
    ctx.Cancel();
  });
  auto done = followOpened(client, open, handle, ctx);
  if (reader_gone.load()) util::EndForGoneReader();
  return done;
}

// Counts what was printed against --count.
struct Budget {
  std::optional<std::uint64_t> left;
  bool Spend() { return !left || --*left > 0; }
};

}  // namespace

Fallible<void> Traffic(const Args& args, const api::Client& client) {
  const bool in_place = !args.Json && OutputIsTerminal();
  Budget budget{args.Count};
  std::deque<std::uint64_t> ups, downs;
  tui::RewrittenLine shown;
  auto handle = [&](std::string_view line, std::string& out) -> Fallible<bool> {
    auto rates = model::DecodeTrafficRates(line);
    if (!rates) return Fail(kFailed, rates.error().message);
    if (args.Json) {
      auto number = [](const std::optional<std::uint64_t>& n) { return n ? std::to_string(*n) : std::string("null"); };
      out += "{\"up\":" + number(rates->Up) + ",\"down\":" + number(rates->Down) + "}\n";
    } else if (in_place) {
      for (auto [samples, n] : {std::pair{&ups, rates->Up}, std::pair{&downs, rates->Down}}) {
        samples->push_back(n.value_or(0));
        if (samples->size() > kSparkSamples) samples->pop_front();
      }
      shown.Append(out,
                   "\u2191 " + model::HumanBytes::Format(rates->Up.value_or(0)) + "/s " + Sparkline(ups) + "  \u2193 " +
                       model::HumanBytes::Format(rates->Down.value_or(0)) + "/s " + Sparkline(downs),
                   tui::OutputColumns(), kClearLine);
    } else {
      out += Columns({{model::HumanBytes::Format(rates->Up.value_or(0)) + "/s",
                       model::HumanBytes::Format(rates->Down.value_or(0)) + "/s"}},
                     false);
    }
    return budget.Spend();
  };
  auto followed = follow(client, &api::Client::GetTraffics, handle);
  if (in_place && !ups.empty()) TRY(Print("\n"));
  return followed;
}

Fallible<void> Log(const Args& args, const api::Client& client) {
  model::LogLevel least = model::Debug;
  if (args.Level) {
    bool known = false;
    for (model::LogLevel level : {model::Debug, model::Info, model::Warning, model::Error, model::Silent}) {
      if (*args.Level == model::String(level)) {
        least = level;
        known = true;
      }
    }
    if (!known) return Fail(kUsage, "no log level \"" + *args.Level + "\": debug, info, warning, error or silent");
  }
  Budget budget{args.Count};
  model::LogScratch scratch;  // spares each line of a burst its allocations
  auto handle = [&](std::string_view line, std::string& out) -> Fallible<bool> {
    auto log = model::DecodeLogView(line, scratch);
    if (!log) return Fail(kFailed, log.error().message);
    if (least == model::Silent || log->Type < least) return true;
    if (args.Json) {
      out += '{';
      AppendStringField(out, "time", rfc3339Now());
      out += ',';
      AppendStringField(out, "type", model::String(log->Type));
      out += ',';
      AppendStringField(out, "payload", log->Payload);
      out += "}\n";
    } else {
      // As the log screen writes its lines, timestamp and all. Hiding puts
      // "***" in place of text, so printable text stays printable.
      std::string hidden;
      model::LogView shown = *log;
      shown.Payload = Hidden(log->Payload, hidden);
      model::AppendLogLine(out, shown);
    }
    return budget.Spend();
  };
  return follow(client, &api::Client::GetLogs, handle);
}

}  // namespace ctl
