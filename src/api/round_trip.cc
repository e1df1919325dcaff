/*
 * Makes one request and waits for its answer, leaving the status to a separate check, so RoundTrip
 * itself also succeeds on a 404.
 */
#include "api/round_trip.h"

#include <utility>

#include "api/http.h"
#include "api/request.h"

namespace api {

util::Result<Answer> RoundTrip(const Client& client, std::string method, std::string_view path,
                               std::optional<std::string> body) {
  // TRY returns early when building fails, before anything is fetched.
  return Fetch(TRY(MakeRequest(client, std::move(method), path, std::move(body))));
}

util::Status CheckStatus(const Answer& answer) {
  if (answer.Status >= 200 && answer.Status <= 299) return {};
  return std::unexpected(util::Error{std::to_string(answer.Status) + ": " + std::string(answer.Body.View()), static_cast<int>(answer.Status)});
}

}  // namespace api
