/*
 * Opens /logs as a stream; a failed MakeRequest returns its error first.
 */
#include "api/client.h"
#include "api/http.h"

namespace api {

util::Result<std::unique_ptr<Stream>> Client::GetLogs(const Context& ctx) const {
  return OpenStream(TRY(MakeRequest(*this, "GET", "/logs", std::nullopt, ctx)));
}

}  // namespace api
