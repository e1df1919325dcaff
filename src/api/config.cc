/*
 * Reads the settings with a GET on /configs and decodes the body; changes the mode with a PATCH
 * there, whose answer only has its status checked.
 */
#include "api/client.h"
#include "api/round_trip.h"

namespace api {

util::Result<model::Config> Client::GetConfigs() const {
  Answer answer = TRY(RoundTrip(*this, "GET", "/configs"));
  return DecodeBody(answer, model::DecodeConfig);
}

util::Status Client::UpdateMode(model::ProxyMode mode) const {
  model::Config change;
  change.Mode = mode;
  Answer answer = TRY(RoundTrip(*this, "PATCH", "/configs", model::EncodeConfig(change)));
  return CheckStatus(answer);
}

}  // namespace api
