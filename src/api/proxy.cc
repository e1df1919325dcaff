#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "api/await.h"
#include "api/client.h"
#include "api/http.h"
#include "api/request.h"
#include "api/round_trip.h"
#include "model/figures.h"

namespace api {
namespace {

// How long past a probe's time limit its answer may take to arrive.
constexpr std::chrono::milliseconds kProbeAnswerMargin = std::chrono::seconds(1);

}  // namespace
namespace {

// The path of the latency probe of `name`, its query included: the
// daemon's time limit on the probe and the address it measures by.
std::string DelayPath(std::string_view name, std::int32_t timeout_ms, std::string_view probe_url) {
  std::string path = "/proxies/" + EscapeSegment(name) + "/delay";
  path += "?timeout=";
  path += std::to_string(timeout_ms);
  path += "&url=";
  path += FormEncode(probe_url);
  return path;
}

util::Result<model::ProbeDelay> DelayOf(const util::Result<Answer>& answer) {
  if (!answer) return std::unexpected(answer.error());
  TRY(CheckStatus(*answer));
  return DecodeBody(*answer, model::DecodeProbeDelay);
}

}  // namespace

util::Result<model::Proxies> Client::GetProxies() const {
  auto answer = RoundTrip(*this, "GET", "/proxies");
  if (!answer) return std::unexpected(answer.error());
  // The listing keeps the body and points into it.
  auto listing = model::DecodeProxies(std::make_shared<const model::PaddedText>(std::move(answer->Body)));
  // When the body broke off and does not decode, the break is the failure.
  if (!listing && answer->BodyError) return std::unexpected(*answer->BodyError);
  return listing;
}

util::Status Client::CheckProxies() const {
  auto answer = RoundTrip(*this, "GET", "/proxies");
  if (!answer) return std::unexpected(answer.error());
  // A refusal (a wrong secret) answers a JSON object too, which would read
  // as an empty listing.
  if (util::Status status = CheckStatus(*answer); !status) return status;
  util::Status checked = model::CheckProxies(answer->Body);
  if (!checked && answer->BodyError) return std::unexpected(*answer->BodyError);
  return checked;
}

util::Status Client::UpdateProxy(const std::string& group, const std::string& member) const {
  Answer answer = TRY(RoundTrip(*this, "PUT", "/proxies/" + EscapeSegment(group),
                                model::EncodeMemberChoice(member)));
  return CheckStatus(answer);
}

void Client::StartLatency(const Context& ctx, std::string_view name, std::int32_t timeout_ms,
                          std::string_view probe_url,
                          std::function<void(util::Result<model::ProbeDelay>)> done) const {
  auto request = MakeRequest(*this, "GET", DelayPath(name, timeout_ms, probe_url), std::nullopt, ctx);
  if (!request) {
    // Still on the layer's thread, as for every other outcome.
    RunOnLayer([done = std::move(done), failure = request.error()] { done(std::unexpected(failure)); });
    return;
  }
  // The daemon answers a probe as late as its time limit: a caller's limit
  // on the whole request leaves it that long and a second more.
  const auto probe_limit = std::chrono::milliseconds(timeout_ms) + kProbeAnswerMargin;
  if (request->MaxTime && *request->MaxTime < probe_limit) request->MaxTime = probe_limit;
  Send(std::move(*request), [done = std::move(done)](util::Result<Answer> answer) { done(DelayOf(answer)); });
}

void Client::StartLatency(const Context& ctx, std::string_view name,
                          std::function<void(util::Result<model::Latency>)> done) const {
  StartLatency(ctx, name, kProbeTimeoutMs, ProbeUrl(), [done = std::move(done)](util::Result<model::ProbeDelay> delay) {
    if (!delay) return done(std::unexpected(std::move(delay.error())));
    done(model::LatencyOf(*delay));
  });
}

util::Result<model::Latency> Client::GetLatency(const Context& ctx, const std::string& name) const {
  using Outcome = util::Result<model::Latency>;
  return Await<Outcome>([&](std::function<void(Outcome)> done) { StartLatency(ctx, name, std::move(done)); });
}

}  // namespace api
