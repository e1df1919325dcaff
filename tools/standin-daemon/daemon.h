#pragma once

#include <httplib.h>

#include <map>
#include <vector>

#include <memory>
#include <mutex>
#include <string>

#include "listing.h"
#include "options.h"
#include "recorder.h"
#include "scenario.h"
#include "util/error.h"

namespace standin {

/// The stand-in for the proxy daemon: its control API on 127.0.0.1, as
/// scripted by the scenario, plus the /_standin/ endpoints through which
/// tests read what it received.
class Daemon {
 public:
  Daemon(Options options, Scenario scenario);

  /// Binds the listening socket; returns the port.
  [[nodiscard]] util::Result<int> Bind();
  /// Serves until the process ends.
  void Serve();

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);
  void HandleControl(const std::string& path, const httplib::Request& req,
                     httplib::Response& res);
  void HandleApi(const std::string& path, const std::string& query, const httplib::Request& req,
                 httplib::Response& res);
  void GetConfigs(httplib::Response& res);
  void PatchConfigs(const httplib::Request& req, httplib::Response& res);
  void GetProxies(httplib::Response& res);
  void PutProxy(const std::string& group, const httplib::Request& req, httplib::Response& res);
  void GetDelay(const std::string& name, const std::string& query, httplib::Response& res);
  void Stream(const std::optional<StreamScript>& script, bool traffic, httplib::Response& res);
  std::string Mode() const;

  Options options_;
  Scenario scenario_;
  std::unique_ptr<Listing> listing_;  // null when the scenario gives the listing verbatim
  Recorder recorder_;
  // The script a probe of `key` (a name, or "*") takes now, counting it.
  const DelayScript& NextDelayScript(const std::string& key, const std::vector<DelayScript>& scripts);

  std::mutex probes_mutex_;
  std::map<std::string, std::size_t> probes_;  // probes so far, by scenario key
  mutable std::mutex mode_mutex_;
  std::string mode_;
  httplib::Server server_;
  int listen_fd_ = -1;
};

}  // namespace standin
