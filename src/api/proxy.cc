#include <optional>
#include <utility>

#include "api/answer.h"
#include "api/await.h"
#include "api/client.h"

namespace api {

static_assert(kBodyPadding >= model::kJsonPadding);

namespace {

// The probe's own time limit, in milliseconds, which the daemon applies.
constexpr char kProbeTimeoutMs[] = "5000";

std::string DelayPath(std::string_view name) {
  std::string path = "/proxies/" + EscapeSegment(name) + "/delay";
  path += "?timeout=";
  path += kProbeTimeoutMs;
  path += "&url=";
  path += FormEncode(ProbeUrl());
  return path;
}

util::Result<model::Latency> LatencyOf(const util::Result<Answer>& answer) {
  if (!answer) return std::unexpected(answer.error());
  if (auto status = CheckStatus(*answer); !status) return std::unexpected(status.error());
  return DecodeBody(*answer, model::DecodeLatency);
}

// A large listing: parsed in the body's own buffer, past whose end the HTTP
// layer leaves the parser's padding. When the body broke off and does not
// decode, the break is the failure.
template <class Outcome>
Outcome ReadListing(const Client& client, Outcome (*read)(std::string_view, std::size_t)) {
  auto answer = RoundTrip(client, "GET", "/proxies");
  if (!answer) return std::unexpected(answer.error());
  const std::string& body = answer->Body;
  Outcome outcome = read(body, body.capacity() - body.size());
  if (!outcome && answer->BodyError) return std::unexpected(*answer->BodyError);
  return outcome;
}

}  // namespace

util::Result<model::Proxies> Client::GetProxies() const { return ReadListing(*this, model::DecodeProxies); }

util::Status Client::CheckProxies() const { return ReadListing(*this, model::CheckProxies); }

util::Status Client::UpdateProxy(const std::string& group, const std::string& member) const {
  auto answer = RoundTrip(*this, "PUT", "/proxies/" + EscapeSegment(group),
                          model::EncodeMemberChoice(member));
  if (!answer) return std::unexpected(answer.error());
  return CheckStatus(*answer);
}

void Client::StartLatency(const Context& ctx, const std::string& name,
                          std::function<void(util::Result<model::Latency>)> done) const {
  auto request = MakeRequest(*this, "GET", DelayPath(name), std::nullopt, ctx);
  if (!request) {
    // Still on the layer's thread, as for every other outcome.
    RunOnLayer([done = std::move(done), failure = request.error()] {
      done(std::unexpected(failure));
    });
    return;
  }
  Send(std::move(*request),
       [done = std::move(done)](util::Result<Answer> answer) { done(LatencyOf(answer)); });
}

util::Result<model::Latency> Client::GetLatency(const Context& ctx, const std::string& name) const {
  using Outcome = util::Result<model::Latency>;
  return Await<Outcome>([&](std::function<void(Outcome)> done) { StartLatency(ctx, name, std::move(done)); });
}

}  // namespace api
