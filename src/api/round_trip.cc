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

namespace {

bool succeeded(long status) { return status >= 200 && status <= 299; }

std::unexpected<util::Error> refusal(long status, std::string_view body, std::string_view shown_url) {
  return std::unexpected(util::Error{std::to_string(status) + ": " + std::string(body), util::ErrorKind::Refused,
                                     static_cast<int>(status), std::string(shown_url)});
}

}  // namespace

util::Status CheckStatus(const Answer& answer) {
  if (succeeded(answer.Status)) return {};
  return refusal(answer.Status, answer.Body.View(), answer.ShownUrl);
}

util::Status CheckStatus(Stream& stream) {
  const long status = stream.Status();
  if (succeeded(status)) return {};
  std::string body(kStreamRefusalMax, '\0');
  auto got = stream.Read(body.data(), body.size());
  body.resize(got ? *got : 0);
  return refusal(status, body, stream.ShownUrl());
}

}  // namespace api
