#include "step/traffic.h"

#include "model/type.h"
#include "step/log.h"
#include "util/diag.h"

namespace step {
namespace {

// The blanks wipe out what a longer earlier sample left on the line.
constexpr std::string_view kWipe = "          ";

}  // namespace

util::Status handleTrafficLine(std::string_view line, std::string& out) {
  auto traffic = model::DecodeTraffic(line);
  if (!traffic) return std::unexpected(traffic.error());
  out += "\rUpload：";
  out += traffic->Up.Text;
  out += "/s  Download：";
  out += traffic->Down.Text;
  out += "/s ";
  out += kWipe;
  return {};
}

util::Result<std::unique_ptr<Step>> Traffic::Run() {
  return showStream(*this, &api::Client::GetTraffics, handleTrafficLine, util::WriteOut);
}

}  // namespace step
