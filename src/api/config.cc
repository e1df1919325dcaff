#include "api/answer.h"
#include "api/client.h"

namespace api {

util::Result<model::Config> Client::GetConfigs() const {
  auto answer = RoundTrip(*this, "GET", "/configs");
  if (!answer) return std::unexpected(answer.error());
  return DecodeBody(*answer, model::DecodeConfig);
}

util::Status Client::UpdateMode(model::ProxyMode mode) const {
  model::Config change;
  change.Mode = mode;
  auto answer = RoundTrip(*this, "PATCH", "/configs", model::EncodeConfig(change));
  if (!answer) return std::unexpected(answer.error());
  return CheckStatus(*answer);
}

}  // namespace api
