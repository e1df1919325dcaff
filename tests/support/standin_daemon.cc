/*
 * Runs the daemon as a child process and talks to it over HTTP on the loopback address. Start
 * learns the port from the first line the daemon prints, and the later queries go to that port and
 * turn the JSON answers into plain values. The object owns the process, its standard input and the
 * scenario directory, so a move hands all three over and destruction ends the process.
 */
#include "tests/support/standin_daemon.h"

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <simdjson.h>

#include "tests/support/paths.h"
#include "tests/support/spawn.h"
#include "util/ascii.h"

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

/// Reads from `fd` until a line end or end of file or the deadline.
std::string ReadLine(int fd, Clock::time_point deadline, std::string& rest) {
  std::string line;
  char buf[512];
  while (line.find('\n') == std::string::npos) {
    // The time left is worked out anew in each round, so partial reads and interrupted calls don't
    // stretch the deadline. Less than a millisecond counts as none.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t end = line.find('\n');
  if (end != std::string::npos) {
    // These bytes have already left the descriptor, so they go back to the caller instead of being
    // lost.
    rest = line.substr(end + 1);
    line.resize(end);
  }
  return line;
}

std::string ReadAll(int fd, Clock::time_point deadline) {
  std::string all, rest;
  for (;;) {
    std::string piece = ReadLine(fd, deadline, rest);
    if (piece.empty() && rest.empty()) return all;
    // Puts the text back as it was read: "a\nb" arrives as piece "a" and rest "b" and is joined to
    // "a\nb" again, and the next piece carries on after the "b".
    all += piece + "\n" + rest;
    rest.clear();
  }
}

util::Result<std::string> Call(int port, const char* method, const char* path) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(std::chrono::seconds(10));
  client.set_read_timeout(std::chrono::seconds(60));
  httplib::Result result = std::string_view(method) == "POST" ? client.Post(path) : client.Get(path);
  if (!result) {
    return util::Fail(std::string(method) + " " + path + ": " + httplib::to_string(result.error()));
  }
  // Integer division keeps the class of the status: 204 gives 2 and passes, 404 gives 4 and
  // becomes an error.
  if (result->status / 100 != 2) {
    return util::Fail(std::string(method) + " " + path + ": status " + std::to_string(result->status));
  }
  return result->body;
}

util::Result<std::string> StringField(simdjson::dom::object object, const char* key) {
  std::string_view value;
  if (object[key].get_string().get(value) != simdjson::SUCCESS) {
    return util::Fail(std::string("recorded request without \"") + key + "\"");
  }
  // The view points into the parser's document, so the caller gets a copy that outlives it.
  return std::string(value);
}

}  // namespace

std::optional<std::string> StandinDaemon::Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The sizes must match first because strncasecmp looks at key.size() characters only; without
    // that check "Host" would match "Host-Extra". It also keeps the comparison inside a name that
    // has no terminating NUL.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

util::Result<StandinDaemon> StandinDaemon::Start(std::vector<std::string> extra_args,
                                                 std::string scenario_json) {
  StandinDaemon daemon;
  // Port 0 has the system pick a free port, so tests running side by side don't collide.
  std::vector<std::string> argv = {StandinDaemonPath(), "--port", "0", "--exit-on-stdin-eof"};
  if (!scenario_json.empty()) {
    // The directory belongs to the daemon object, so the scenario file outlasts this call. The
    // temporary stream below closes at the end of its statement, which puts the whole file on disk
    // before the child starts.
    daemon.dir_.emplace();
    std::string path = daemon.dir_->path() + "/scenario.json";
    std::ofstream(path, std::ios::binary) << scenario_json;
    argv.insert(argv.end(), {"--scenario", path});
  }
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  auto child = SpawnPiped(argv, env);
  if (!child) return std::unexpected(child.error());
  // Stored before the checks below, so that an early return destroys `daemon` and thereby stops
  // the child.
  daemon.pid_ = child->pid;
  daemon.stdin_ = std::move(child->in);

  // Generous: a loaded machine may take a while to start a process.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  std::string rest;
  const std::string line = ReadLine(child->out.get(), deadline, rest);
  constexpr std::string_view kPrefix = "listening on 127.0.0.1:";
  if (!line.starts_with(kPrefix)) {
    // Standard error usually says more than the missing line; when it stays empty, whatever came
    // on standard output goes into the message.
    std::string why = ReadAll(child->err.get(), Clock::now() + std::chrono::seconds(5));
    return util::Fail("standin-daemon did not start: " + (why.empty() ? line : why));
  }
  daemon.port_ = std::atoi(line.c_str() + kPrefix.size());
  return daemon;
}

// The source's pid becomes -1, so its destructor returns early and doesn't end the process that
// now belongs to the new object.
StandinDaemon::StandinDaemon(StandinDaemon&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      port_(other.port_),
      stdin_(std::move(other.stdin_)),
      dir_(std::move(other.dir_)) {
  // A moved-from optional still holds a value, so it is emptied explicitly.
  other.dir_.reset();
}

StandinDaemon::~StandinDaemon() { Stop(); }

void StandinDaemon::Stop() {
  // Makes a second call harmless. It also keeps kill away from 0 and -1, which address a whole
  // process group or every process the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    // Either the child has been reaped, or waitpid failed for a reason that trying again won't
    // cure, such as no such child.
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A reaped pid may be given to another process, so it must not be signalled again.
  pid_ = -1;
  stdin_.Reset();
}

std::string StandinDaemon::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

util::Result<std::string> StandinDaemon::RequestsJson() const {
  return Call(port_, "GET", "/_standin/requests");
}

util::Result<std::vector<StandinDaemon::Request>> StandinDaemon::Requests() const {
  auto json = RequestsJson();
  if (!json) return std::unexpected(json.error());
  // The array, objects and views below point into the parser's document, so the parser has to live
  // until the last field is copied.
  simdjson::dom::parser parser;
  simdjson::dom::array array;
  if (auto error = parser.parse(*json).get(array); error != simdjson::SUCCESS) {
    return util::Fail(std::string("recorded requests: ") + simdjson::error_message(error));
  }
  std::vector<Request> requests;
  for (simdjson::dom::element item : array) {
    simdjson::dom::object object;
    if (item.get_object().get(object) != simdjson::SUCCESS) return util::Fail("recorded request is not an object");
    Request r;
    // Each JSON field is paired with the member it fills. One missing or non-string field fails
    // the whole call, so a test doesn't get a partial list.
    for (auto [field, target] : {std::pair{"method", &r.method}, std::pair{"path", &r.path},
                                 std::pair{"query", &r.query}, std::pair{"body", &r.body}}) {
      auto value = StringField(object, field);
      if (!value) return std::unexpected(value.error());
      *target = std::move(*value);
    }
    simdjson::dom::object headers;
    if (object["headers"].get_object().get(headers) != simdjson::SUCCESS) {
      return util::Fail("recorded request without \"headers\"");
    }
    for (auto [name, value] : headers) {
      std::string_view text;
      if (value.get_string().get(text) != simdjson::SUCCESS) return util::Fail("header value is not a string");
      r.headers[std::string(name)] = std::string(text);
    }
    requests.push_back(std::move(r));
  }
  return requests;
}

util::Status StandinDaemon::Reset() {
  auto done = Call(port_, "POST", "/_standin/reset");
  if (!done) return std::unexpected(done.error());
  return {};
}

util::Result<int> StandinDaemon::Stat(const char* key) const {
  auto json = Call(port_, "GET", "/_standin/stats");
  if (!json) return std::unexpected(json.error());
  simdjson::dom::parser parser;
  std::int64_t value = 0;
  // simdjson carries an error through the chain, so this one check covers broken JSON, a missing
  // key and a value that is not an integer.
  if (parser.parse(*json)[key].get_int64().get(value) != simdjson::SUCCESS) {
    return util::Fail(std::string("stats without \"") + key + "\"");
  }
  return static_cast<int>(value);
}

util::Result<int> StandinDaemon::MaxInflightDelay() const { return Stat("max_inflight_delay"); }

util::Result<int> StandinDaemon::DelayRequests() const { return Stat("delay_requests"); }

std::string ListingHex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // High half first: the byte 0x4a becomes "4a". Without the cast a signed char such as 0xff
    // would give a negative index.
    out += util::kHexDigitsLower[static_cast<unsigned char>(c) >> 4];
    out += util::kHexDigitsLower[static_cast<unsigned char>(c) & 0xf];
  }
  return out;
}

}  // namespace testsupport
