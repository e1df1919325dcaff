/*
 * Opens GET /traffic as a stream, or returns the error from building the request.
 */
#include "api/client.h"
#include "api/http.h"

namespace api {

util::Result<std::unique_ptr<Stream>> Client::GetTraffics(const Context& ctx) const {
  return OpenStream(TRY(MakeRequest(*this, "GET", "/traffic", std::nullopt, ctx)));
}

}  // namespace api
