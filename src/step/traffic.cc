#include "step/traffic.h"

#include "model/type.h"
#include "step/log.h"
#include "tui/terminal.h"
#include "util/diag.h"

namespace step {
namespace {

// The blanks wipe out what a longer earlier sample left on the line.
constexpr std::string_view kWipe = "          ";

}  // namespace

util::Status TrafficLine::operator()(std::string_view line, std::string& out) {
  const model::Traffic traffic = TRY(model::DecodeTraffic(line));
  const std::size_t columns = columns_ ? columns_() : 0;
  const std::size_t at = out.size();
  out += "\rUpload：";
  out += traffic.Up.Text;
  out += "/s  Download：";
  out += traffic.Down.Text;
  out += "/s ";
  out += kWipe;
  tui::FitTail(out, at + 1, columns);  // a wrapped sample would stack, not overwrite
  const std::size_t width = tui::TextWidth(std::string_view(out).substr(at + 1));
  out.insert(at, shown_.Before(width, columns));
  return {};
}

util::Result<std::unique_ptr<Step>> Traffic::Run() {
  tui::QuietInput quiet;  // keys typed here would break the line drawn in place
  return showStream(*this, &api::Client::GetTraffics, TrafficLine{}, util::WriteOut);
}

}  // namespace step
