#include "api/client.h"
#include "api/http.h"

namespace api {

util::Result<std::unique_ptr<Stream>> Client::GetLogs(const Context& ctx) const {
  auto request = MakeRequest(*this, "GET", "/logs", std::nullopt, ctx);
  if (!request) return std::unexpected(request.error());
  return OpenStream(std::move(*request));
}

}  // namespace api
