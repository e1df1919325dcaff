#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace standin {

/// One API request as it arrived.
struct RecordedRequest {
  std::string method;
  std::string path;   // raw, still percent-encoded
  std::string query;  // raw
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Every API request the daemon has received, and how many latency probes
/// ran at once. Shared by every connection's thread.
class Recorder {
 public:
  void Add(RecordedRequest request);
  /// The GET /_standin/requests answer: a JSON array of
  /// {"method","path","query","headers":{name:value},"body"}. A header that
  /// came more than once has its values joined with ", ".
  std::string RequestsJson() const;
  /// The GET /_standin/stats answer.
  std::string StatsJson() const;
  void Reset();

  /// Brackets one latency probe while it runs.
  class DelayInFlight {
   public:
    explicit DelayInFlight(Recorder& recorder);
    ~DelayInFlight();
    DelayInFlight(const DelayInFlight&) = delete;
    DelayInFlight& operator=(const DelayInFlight&) = delete;

   private:
    Recorder& recorder_;
  };

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::atomic<std::int64_t> inflight_delay_{0};
  std::atomic<std::int64_t> max_inflight_delay_{0};
  std::atomic<std::int64_t> delay_requests_{0};
};

}  // namespace standin
