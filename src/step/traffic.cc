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
  text_.assign("Upload：");
  text_ += traffic.Up.Text;
  text_ += "/s  Download：";
  text_ += traffic.Down.Text;
  text_ += "/s ";
  text_ += kWipe;
  shown_.Append(out, text_, columns_ ? columns_() : 0);
  return {};
}

util::Result<std::unique_ptr<Step>> Traffic::Run() {
  tui::QuietInput quiet;  // keys typed here would break the line drawn in place
  return showStream(*this, &api::Client::GetTraffics, TrafficLine{}, util::WriteOut);
}

}  // namespace step
