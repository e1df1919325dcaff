/*
 * Pairs the name of each fuzz target with its check in one static table, handed out as a span that
 * stays valid throughout the program.
 */
#include "fuzz/targets.h"

namespace fuzz {

std::span<const Target> Targets() {
  static constexpr Target kTargets[] = {
      {"decode_config", CheckDecodeConfig},   {"decode_proxies", CheckDecodeProxies},
      {"decode_latency", CheckDecodeLatency}, {"decode_traffic", CheckDecodeTraffic},
      {"decode_log", CheckDecodeLog},         {"tokens", CheckTokens},
      {"url", CheckUrl},                      {"json_string", CheckJsonString},
      {"line_reader", CheckLineReader},
  };
  return kTargets;
}

}  // namespace fuzz
