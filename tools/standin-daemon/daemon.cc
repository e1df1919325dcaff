#include "daemon.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <simdjson.h>

#include "path.h"
#include "streams.h"
#include "util/json_string.h"

namespace standin {
namespace {

constexpr char kJson[] = "application/json";
const std::string kNotFound = R"({"message":"Resource not found"})";
const std::string kBodyInvalid = R"({"message":"Body invalid"})";
// How long a thread whose connection has ended waits for another.
constexpr auto kIdleThreadLinger = std::chrono::seconds(1);

/// Runs every connection on a thread of its own: a latency test holds
/// thousands of slow probes open at once, far more than any fixed pool.
/// A thread whose connection has ended waits a little for the next one
/// instead of ending: a thread's end gives its stack back, which costs a TLB
/// flush on every processor the process runs on, and on a loaded machine
/// that churn, a thread per probe, set a large latency test's pace.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(shared_->mu);
    shared_->tasks.push_back(std::move(fn));
    if (shared_->idle >= shared_->tasks.size()) {
      lock.unlock();
      shared_->ready.notify_one();
      return;
    }
    lock.unlock();
    if (!Spawn()) {
      // Out of threads: serve one here rather than drop it, unless a thread
      // that came free meanwhile took it.
      lock.lock();
      if (shared_->tasks.empty()) return;
      std::function<void()> task = std::move(shared_->tasks.front());
      shared_->tasks.pop_front();
      lock.unlock();
      task();
    }
  }
  void shutdown() override {}

 private:
  // What the threads share; they outlive the queue, which the library
  // deletes once it stops listening.
  struct Shared {
    std::mutex mu;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    std::size_t idle = 0;  // threads waiting for a task
  };

  bool Spawn() {
    auto* shared = new std::shared_ptr<Shared>(shared_);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 512 * 1024);  // thousands of them at once
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, &Run, shared) == 0;
    pthread_attr_destroy(&attr);
    if (!started) delete shared;
    return started;
  }

  static void* Run(void* arg) {
    std::shared_ptr<Shared> shared = std::move(*static_cast<std::shared_ptr<Shared>*>(arg));
    delete static_cast<std::shared_ptr<Shared>*>(arg);
    std::unique_lock lock(shared->mu);
    for (;;) {
      ++shared->idle;
      const bool given = shared->ready.wait_for(lock, kIdleThreadLinger, [&] { return !shared->tasks.empty(); });
      --shared->idle;
      if (!given) return nullptr;  // a quiet daemon keeps no more threads than it needs
      std::function<void()> task = std::move(shared->tasks.front());
      shared->tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // the connection's state goes before the next one's
      lock.lock();
    }
  }

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

void SendJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  if (!body.empty()) res.set_content(body, kJson);
}

void SendCanned(httplib::Response& res, const CannedAnswer& answer) {
  res.status = answer.status;
  if (answer.body.empty()) return;
  std::string type = answer.content_type;
  if (type.empty()) {
    bool json = answer.body.front() == '{' || answer.body.front() == '[';
    type = json ? kJson : "text/plain; charset=utf-8";
  }
  res.set_content(answer.body, type);
}

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

/// A probe time that looks measured but is the same for a name every time.
int DefaultDelayMs(const std::string& name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return 40 + static_cast<int>(h % 361u);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

/// The string member `key` of the JSON object `body`: nothing when the body
/// is no object or the member is missing or null; an error for other kinds.
util::Result<std::optional<std::string>> StringMember(const std::string& body, const char* key) {
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  if (parser.parse(body).get(object) != simdjson::SUCCESS) return util::Fail("not an object");
  simdjson::dom::element value;
  if (object[key].get(value) != simdjson::SUCCESS || value.is_null()) {
    return std::optional<std::string>();
  }
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return util::Fail("not a string");
  return std::optional<std::string>(std::string(text));
}

/// Pseudo-headers the HTTP library adds to what the client sent.
bool IsAddedHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

/// A listing answer broken as `fault` says, made from the sound `listing`.
void SendFaultyListing(ListingFault fault, std::string listing, httplib::Response& res) {
  res.status = 200;
  // Sent until the client hangs up: each write then fails.
  static const std::string kFiller(64 * 1024, ' ');
  switch (fault) {
    case ListingFault::kEndless:
      res.set_chunked_content_provider(kJson, [](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write(R"({"proxies":{)", 12);
        return sink.write(kFiller.data(), kFiller.size());
      });
      return;
    case ListingFault::kTooLong:
      res.set_content_provider(std::size_t{1} << 30, kJson,
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 (void)offset;
                                 return sink.write(kFiller.data(), std::min(length, kFiller.size()));
                               });
      return;
    case ListingFault::kShort: {
      const std::size_t length = listing.size();
      res.set_content_provider(
          length, kJson,
          [listing = std::move(listing)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;  // the connection closes short of the length
            return sink.write(listing.data(), listing.size() / 2);
          });
      return;
    }
    case ListingFault::kNone:
      return;
  }
}

}  // namespace

Daemon::Daemon(Options options, Scenario scenario)
    : options_(std::move(options)), scenario_(std::move(scenario)) {
  // A scripted mode is answered as written ("GLOBAL", or even "weird"), so
  // tests can try the client's reading of it.
  mode_ = scenario_.mode.value_or(options_.mode);
  if (!scenario_.listing) {
    listing_ = std::make_unique<Listing>(options_.proxies > 0 ? GeneratedEntries(options_.proxies)
                                                              : DefaultEntries());
  }
  server_.new_task_queue = [] { return new ThreadPerConnection; };
  server_.set_keep_alive_max_count(1'000'000);
  // A client that reads a burst slowly (its terminal is slow) is not cut off.
  server_.set_write_timeout(std::chrono::seconds(120));
  server_.set_read_timeout(std::chrono::seconds(60));
  // Also the wait for a new connection's first request: a client opening
  // thousands of connections at once may write some of them late.
  server_.set_keep_alive_timeout(60);
  server_.set_socket_options([this](int fd) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Inherited by every accepted connection. Without it an answer written
    // as headers and then body waits for the client's delayed ACK, some
    // 40 ms, where the real daemon answers at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    listen_fd_ = fd;
  });
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  const std::string any = "[\\s\\S]*";
  server_.Get(any, handler);
  server_.Post(any, handler);
  server_.Put(any, handler);
  server_.Patch(any, handler);
  server_.Delete(any, handler);
  server_.Options(any, handler);
}

util::Result<int> Daemon::Bind() {
  int port = options_.port;
  if (port == 0) {
    port = server_.bind_to_any_port("127.0.0.1");
    if (port < 0) return util::Fail("cannot bind 127.0.0.1 to any port");
  } else if (!server_.bind_to_port("127.0.0.1", port)) {
    return util::Fail("cannot bind 127.0.0.1:" + std::to_string(port));
  }
  // The library listens with a tiny backlog; thousands of probes connect at
  // once. Listening again only changes the backlog.
  if (listen_fd_ >= 0) ::listen(listen_fd_, 4096);
  return port;
}

void Daemon::Serve() { server_.listen_after_bind(); }

std::string Daemon::Mode() const {
  std::lock_guard lock(mode_mutex_);
  return mode_;
}

void Daemon::Handle(const httplib::Request& req, httplib::Response& res) {
  Target target = SplitTarget(req.target);
  if (target.path.starts_with("/_standin/")) {
    HandleControl(target.path, req, res);
    return;
  }
  RecordedRequest record{req.method, target.path, target.query, {}, req.body};
  for (const auto& [name, value] : req.headers) {
    if (!IsAddedHeader(name)) record.headers.emplace_back(name, value);
  }
  recorder_.Add(std::move(record));

  if (!options_.secret.empty() &&
      req.get_header_value("Authorization") != "Bearer " + options_.secret) {
    SendJson(res, 401, R"({"message":"Unauthorized"})");
    return;
  }
  std::string path = target.path;
  if (!options_.base_path.empty()) {
    if (path != options_.base_path && !path.starts_with(options_.base_path + "/")) {
      SendJson(res, 404, kNotFound);
      return;
    }
    path.erase(0, options_.base_path.size());
  }
  HandleApi(path, target.query, req, res);
}

void Daemon::HandleControl(const std::string& path, const httplib::Request& req,
                           httplib::Response& res) {
  if (path == "/_standin/requests" && req.method == "GET") {
    SendJson(res, 200, recorder_.RequestsJson());
  } else if (path == "/_standin/stats" && req.method == "GET") {
    SendJson(res, 200, recorder_.StatsJson());
  } else if (path == "/_standin/reset" && req.method == "POST") {
    recorder_.Reset();
    {
      std::lock_guard lock(probes_mutex_);
      probes_.clear();
    }
    res.status = 204;
  } else {
    SendJson(res, 404, kNotFound);
  }
}

void Daemon::HandleApi(const std::string& path, const std::string& query,
                       const httplib::Request& req, httplib::Response& res) {
  auto segments = DecodePath(path);
  if (!segments) {
    SendJson(res, 400, R"({"message":"Invalid path escape"})");
    return;
  }
  const std::vector<std::string>& s = *segments;
  const std::string& m = req.method;
  if (s.empty() && m == "GET") {
    SendJson(res, 200, R"({"hello":"standin"})");
  } else if (s.size() == 1 && s[0] == "configs" && m == "GET") {
    GetConfigs(res);
  } else if (s.size() == 1 && s[0] == "configs" && m == "PATCH") {
    PatchConfigs(req, res);
  } else if (s.size() == 1 && s[0] == "proxies" && m == "GET") {
    GetProxies(res);
  } else if (s.size() == 2 && s[0] == "proxies" && m == "PUT") {
    PutProxy(s[1], req, res);
  } else if (s.size() == 2 && s[0] == "proxies" && m == "GET") {
    auto entry = listing_ ? listing_->EntryJson(s[1]) : std::nullopt;
    SendJson(res, entry ? 200 : 404, entry.value_or(kNotFound));
  } else if (s.size() == 3 && s[0] == "proxies" && s[2] == "delay" && m == "GET") {
    GetDelay(s[1], query, res);
  } else if (s.size() == 1 && s[0] == "traffic" && m == "GET") {
    Stream(scenario_.traffic, /*traffic=*/true, res);
  } else if (s.size() == 1 && s[0] == "logs" && m == "GET") {
    Stream(scenario_.logs, /*traffic=*/false, res);
  } else {
    SendJson(res, 404, kNotFound);
  }
}

void Daemon::GetConfigs(httplib::Response& res) {
  if (scenario_.configs) {
    SendCanned(res, *scenario_.configs);
    return;
  }
  std::string body = R"({"port":7890,"socks-port":7891,"redir-port":0,"allow-lan":false,"mode":)";
  util::AppendJsonString(body, Mode());
  body += R"(,"log-level":"info"})";
  SendJson(res, 200, body);
}

void Daemon::PatchConfigs(const httplib::Request& req, httplib::Response& res) {
  auto mode = StringMember(req.body, "mode");
  bool valid = mode.has_value();
  if (valid && *mode) {
    std::string lower = Lower(**mode);
    valid = lower == "rule" || lower == "global" || lower == "direct";
    if (valid) *mode = lower;
  }
  if (scenario_.patch_configs) {
    // A scripted success still switches the mode, so the screens that come
    // next see the change.
    if (valid && *mode && IsSuccess(scenario_.patch_configs->status)) {
      std::lock_guard lock(mode_mutex_);
      mode_ = **mode;
    }
    SendCanned(res, *scenario_.patch_configs);
    return;
  }
  if (!valid) {
    SendJson(res, 400, kBodyInvalid);
    return;
  }
  if (*mode) {
    std::lock_guard lock(mode_mutex_);
    mode_ = **mode;
  }
  res.status = 204;
}

void Daemon::GetProxies(httplib::Response& res) {
  if (scenario_.listing_fault != ListingFault::kNone) {
    SendFaultyListing(scenario_.listing_fault, listing_ ? listing_->ProxiesJson() : *scenario_.listing,
                      res);
    return;
  }
  if (scenario_.listing) {
    SendJson(res, scenario_.listing_status, *scenario_.listing);
    return;
  }
  if (options_.slow_listing_ms == 0) {
    SendJson(res, 200, listing_->ProxiesJson());
    return;
  }
  // A slow writer: the announced length, then the text a piece at a time.
  auto text = std::make_shared<const std::string>(listing_->ProxiesJson());
  const int pause_ms = options_.slow_listing_ms;
  res.status = 200;
  res.set_content_provider(text->size(), "application/json",
                           [text, pause_ms](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             constexpr std::size_t kPiece = 64 << 10;
                             if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
                             return sink.write(text->data() + offset, std::min(length, kPiece));
                           });
}

void Daemon::PutProxy(const std::string& group, const httplib::Request& req,
                      httplib::Response& res) {
  if (scenario_.put_proxies) {
    SendCanned(res, *scenario_.put_proxies);
    return;
  }
  auto name = StringMember(req.body, "name");
  if (!name || !*name) {
    SendJson(res, 400, kBodyInvalid);
    return;
  }
  if (!listing_) {  // a verbatim listing is not tracked: every change succeeds
    res.status = 204;
    return;
  }
  Answer answer = listing_->Select(group, **name);
  SendJson(res, answer.status, answer.body);
}

void Daemon::GetDelay(const std::string& name, const std::string& query,
                      httplib::Response& res) {
  Recorder::DelayInFlight in_flight(recorder_);
  // As a daemon does, scripted or not: a probe slower than the timeout
  // asked for is answered 504 at the timeout.
  int timeout = 5000;
  if (auto given = QueryParam(query, "timeout")) timeout = std::clamp(std::atoi(given->c_str()), 0, 60000);
  auto timedOut = [&](int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, timeout)));
    SendJson(res, 504, R"({"message":"Timeout"})");
  };
  auto scripted = scenario_.delay.find(name);
  if (scripted == scenario_.delay.end()) scripted = scenario_.delay.find("*");
  if (scripted != scenario_.delay.end()) {
    const DelayScript& script = NextDelayScript(scripted->first, scripted->second);
    if (script.ms > timeout && !script.past_timeout) return timedOut(script.ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(script.ms));
    if (script.lost) {
      // Headers that announce a body, then the connection's end.
      res.status = 200;
      res.set_content_provider(64, kJson, [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    std::string body;
    if (script.body) {
      body = *script.body;
    } else if (script.status == 503) {
      body = R"({"message":"An error occurred in the delay test"})";
    } else if (script.status == 504) {
      body = R"({"message":"Timeout"})";
    } else if (IsSuccess(script.status)) {
      body = "{\"delay\":" + std::to_string(script.ms) + "}";
    } else {
      body = R"({"message":"error"})";
    }
    SendJson(res, script.status, body);
    return;
  }

  if (listing_ && !listing_->Has(name)) {
    SendJson(res, 404, kNotFound);
    return;
  }
  int ms = DefaultDelayMs(name);
  if (ms > timeout || name.find("Lost") != std::string::npos) return timedOut(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  if (name.find("Broken") != std::string::npos) {
    SendJson(res, 503, R"({"message":"An error occurred in the delay test"})");
    return;
  }
  SendJson(res, 200, "{\"delay\":" + std::to_string(ms) + "}");
}

const DelayScript& Daemon::NextDelayScript(const std::string& key, const std::vector<DelayScript>& scripts) {
  std::lock_guard lock(probes_mutex_);
  const std::size_t n = probes_[key]++;
  return scripts[std::min(n, scripts.size() - 1)];
}

void Daemon::Stream(const std::optional<StreamScript>& script, bool traffic,
                    httplib::Response& res) {
  res.status = script ? script->status : 200;
  // A content type the library does not compress: compression would hold
  // lines back until a buffer fills.
  res.set_chunked_content_provider("application/x-ndjson",
                                   script ? ScriptedStream(*script)
                                   : traffic ? TrafficStream()
                                             : LogStream());
}

}  // namespace standin
