#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/context.h"
#include "api/stream.h"
#include "model/figures.h"
#include "model/type.h"
#include "util/error.h"

namespace api {

/// The connection record shared by every screen, and the control API
/// operations, which read both fields anew for every request.
struct Client {
  std::string BaseURL;
  std::string Secret;
  /// How long each request may take, answer included, for a caller that
  /// must not wait for ever (a script's run); none, as the interactive
  /// program has it, for no overall limit.
  std::optional<std::chrono::milliseconds> MaxTime = std::nullopt;

  [[nodiscard]] util::Result<model::Config> GetConfigs() const;
  [[nodiscard]] util::Status UpdateMode(model::ProxyMode mode) const;
  [[nodiscard]] util::Result<model::Proxies> GetProxies() const;
  /// The connection check: whether the daemon answers the listing with a
  /// success status and a body that decodes, without keeping the listing.
  [[nodiscard]] util::Status CheckProxies() const;
  [[nodiscard]] util::Status UpdateProxy(const std::string& group, const std::string& member) const;
  [[nodiscard]] util::Result<model::Latency> GetLatency(const Context& ctx, const std::string& name) const;
  [[nodiscard]] util::Result<std::unique_ptr<Stream>> GetTraffics(const Context& ctx) const;
  [[nodiscard]] util::Result<std::unique_ptr<Stream>> GetLogs(const Context& ctx) const;

  /// GetLatency without a thread of its own: `done` is called once, on the
  /// HTTP layer's thread, with the outcome; it must not block.
  void StartLatency(const Context& ctx, std::string_view name,
                    std::function<void(util::Result<model::Latency>)> done) const;
  /// StartLatency with the daemon's time limit on the probe (milliseconds)
  /// and the address it measures by given, handing over the delay in
  /// milliseconds, which the record keeps only as text.
  void StartLatency(const Context& ctx, std::string_view name, std::int32_t timeout_ms, std::string_view probe_url,
                    std::function<void(util::Result<model::ProbeDelay>)> done) const;
};

}  // namespace api
