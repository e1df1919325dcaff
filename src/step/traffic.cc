#include "step/traffic.h"

#include "model/type.h"
#include "step/log.h"
#include "tui/terminal.h"
#include "tui/width.h"
#include "util/diag.h"

namespace step {
namespace {

// The blanks wipe out what a longer earlier sample left on the line.
constexpr std::string_view kWipe = "          ";

}  // namespace

util::Status handleTrafficLine(std::string_view line, std::string& out) {
  const model::Traffic traffic = TRY(model::DecodeTraffic(line));
  const std::size_t sample = out.size() + 1;  // after the carriage return
  out += "\rUpload：";
  out += traffic.Up.Text;
  out += "/s  Download：";
  out += traffic.Down.Text;
  out += "/s ";
  out += kWipe;
  tui::FitTail(out, sample, tui::OutputColumns());  // a wrapped sample would stack, not overwrite
  return {};
}

util::Result<std::unique_ptr<Step>> Traffic::Run() {
  tui::QuietInput quiet;  // keys typed here would break the line drawn in place
  return showStream(*this, &api::Client::GetTraffics, handleTrafficLine, util::WriteOut);
}

}  // namespace step
