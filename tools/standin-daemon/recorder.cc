/*
 * Keeps the requests received, counts latency probes and writes both as JSON. A mutex guards the
 * request list, while the probe counters are atomics moved by the constructor and destructor of
 * DelayInFlight, so a probe does not wait for a long RequestsJson.
 */
#include "recorder.h"

#include <map>

#include "util/json_string.h"

namespace standin {

void Recorder::Add(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::string Recorder::RequestsJson() const {
  std::lock_guard lock(mutex_);
  std::string out = "[";
  for (std::size_t i = 0; i < requests_.size(); ++i) {
    const RecordedRequest& r = requests_[i];
    if (i > 0) out += ",\n";
    out += "{\"method\":";
    util::AppendJsonString(out, r.method);
    out += ",\"path\":";
    util::AppendJsonString(out, r.path);
    out += ",\"query\":";
    util::AppendJsonString(out, r.query);
    out += ",\"headers\":{";
    // Headers keep the order in which their names first came. Names are compared exactly, so two
    // that differ in case stay separate.
    std::vector<std::pair<std::string, std::string>> joined;
    for (const auto& [name, value] : r.headers) {
      bool merged = false;
      for (auto& [seen, values] : joined) {
        if (seen == name) {
          values += ", " + value;
          merged = true;
        }
      }
      if (!merged) joined.emplace_back(name, value);
    }
    for (std::size_t h = 0; h < joined.size(); ++h) {
      if (h > 0) out += ',';
      util::AppendJsonString(out, joined[h].first);
      out += ':';
      util::AppendJsonString(out, joined[h].second);
    }
    out += "},\"body\":";
    util::AppendJsonString(out, r.body);
    out += '}';
  }
  out += "]\n";
  return out;
}

std::string Recorder::StatsJson() const {
  return "{\"max_inflight_delay\":" + std::to_string(max_inflight_delay_.load()) +
         ",\"delay_requests\":" + std::to_string(delay_requests_.load()) + "}\n";
}

void Recorder::Reset() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  // Restarts from the probes still running, not from zero: with 3 in flight the new maximum is 3.
  max_inflight_delay_ = inflight_delay_.load();
  delay_requests_ = 0;
}

Recorder::DelayInFlight::DelayInFlight(Recorder& recorder) : recorder_(recorder) {
  ++recorder_.delay_requests_;
  std::int64_t now = ++recorder_.inflight_delay_;
  std::int64_t seen = recorder_.max_inflight_delay_.load();
  // The maximum only rises here. A failed exchange loads the current maximum into seen, so with
  // now = 5 the loop ends once this thread stores 5 or another has stored 5 or more.
  while (now > seen && !recorder_.max_inflight_delay_.compare_exchange_weak(seen, now)) {
  }
}

Recorder::DelayInFlight::~DelayInFlight() { --recorder_.inflight_delay_; }

}  // namespace standin
