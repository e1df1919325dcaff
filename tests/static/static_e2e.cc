// The static programs in an empty root: a user, mount and process namespace
// whose root holds only the program (and, for another architecture, the
// emulator beside it), the terminal, /etc/hosts, an /etc/resolv.conf naming
// this test's DNS server, and a CA bundle where a case puts one. The whole
// test runs in a network namespace of its own, so the DNS server can take
// port 53 of 127.0.0.1 and nothing else on the machine answers.
//
// scripts/test-static runs it (make test-static), with
//   ZORVA_STATIC_DIR       the build's folder: zorva-cli, and zorvactl beside it
//                          (a symbolic link to zorva-cli, or a program)
//   ZORVA_STATIC_EMULATOR  for another architecture, its qemu-*-static
//   ZORVA_STATIC_CPU       and the processor it emulates (-cpu), the least
//                          one the build is meant for
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/static/tls_front.h"
#include "tests/support/dns_server.h"
#include "tests/support/patience.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_capture.h"
#include "tests/support/settings.h"
#include "tests/support/spawn.h"
#include "tests/support/standin_daemon.h"
#include "tests/support/temp_dir.h"

namespace staticbuild {
namespace {

namespace fs = std::filesystem;
using testsupport::Patience;
using testsupport::Wait;

// The paths every root uses.
constexpr const char* kBin = "/usr/bin/";
constexpr const char* kHome = "/home/user";
const std::vector<std::string> kBundlePaths = {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/cert.pem",
                                               "/etc/pki/tls/certs/ca-bundle.crt"};
// The names the cases reach the stand-in by, each found another way.
constexpr const char* kHostsName = "router.lan";
constexpr const char* kDnsName = "control.zorva.test";

// Why this machine cannot run the cases; empty when it can.
std::string& Unavailable() {
  static std::string why;
  return why;
}

// Makes this process root of a user namespace mapped to its own user, in a
// network namespace of its own whose loopback is up. Before any thread.
std::string EnterOwnNetwork() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return std::string("unshare: ") + std::strerror(errno);
  const std::pair<const char*, std::string> maps[] = {{"/proc/self/setgroups", "deny"},
                                                      {"/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"},
                                                      {"/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"}};
  for (const auto& [path, text] : maps) {
    std::ofstream out(path);
    out << text;
    out.close();
    if (!out) return std::string("write ") + path;
  }
  util::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  if (::ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) return std::string("lo: ") + std::strerror(errno);
  request.ifr_flags |= IFF_UP;
  if (::ioctl(fd.get(), SIOCSIFFLAGS, &request) != 0) return std::string("lo up: ") + std::strerror(errno);
  return "";
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// A listing with names of two-byte characters for --match, and a log line
// for the log screen.
constexpr const char* kScenario = R"({"mode":"rule",
  "listing":{"proxies":{
    "Sel":{"type":"Selector","now":"ab","all":["ab","éx","éé","Éa"]},
    "ab":{"type":"Socks5"},"éx":{"type":"Socks5"},"éé":{"type":"Socks5"},"Éa":{"type":"Socks5"}}},
  "delay":{"*":{"ms":10}},
  "logs":{"lines":["{\"type\":\"info\",\"payload\":\"static hello\"}"],"end":false}})";

/// What every case shares: the test certificate authority and a server
/// certificate for the names below, the DNS server, the stand-in daemon
/// and its https front.
struct World {
  testsupport::TempDir dir;
  std::string ca, hosts, resolv;
  std::unique_ptr<testsupport::DnsServer> dns;
  std::optional<testsupport::StandinDaemon> daemon;
  std::unique_ptr<TlsFront> https;

  std::string Url(const std::string& host) const { return "http://" + host + ":" + std::to_string(daemon->port()); }
  std::string HttpsUrl(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(https->port());
  }
};

// The openssl command's configuration: the authority's extensions and the
// server's, which names every host the cases use.
std::string OpenSslConfig() {
  return std::string(R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[authority]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,DNS:)") + kHostsName + ",DNS:" + kDnsName + ",IP:127.0.0.1\n" +
         "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n";
}

util::Status OpenSsl(std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  auto run = testsupport::RunCapture(args, {"PATH=" + Env("PATH")}, "");
  if (!run) return std::unexpected(run.error());
  if (!WIFEXITED(run->status) || WEXITSTATUS(run->status) != 0) return util::Fail("openssl: " + run->err);
  return {};
}

util::Status MakeCertificates(const std::string& dir) {
  WriteText(dir + "/openssl.cnf", OpenSslConfig());
  const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> authority = {"req", "-x509", "-config", dir + "/openssl.cnf", "-extensions", "authority",
                                        "-subj", "/CN=zorva-cli test authority", "-days", "2",
                                        "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem"};
  authority.insert(authority.end(), key.begin(), key.end());
  TRY(OpenSsl(authority));
  std::vector<std::string> server = {"req", "-x509", "-config", dir + "/openssl.cnf", "-extensions", "server",
                                     "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key", "-subj", "/CN=localhost",
                                     "-days", "2", "-keyout", dir + "/server.key", "-out", dir + "/server.pem"};
  server.insert(server.end(), key.begin(), key.end());
  return OpenSsl(server);
}

util::Result<std::unique_ptr<World>> MakeWorld() {
  auto world = std::make_unique<World>();
  const std::string& dir = world->dir.path();
  TRY(MakeCertificates(dir));
  world->ca = dir + "/ca.pem";
  world->hosts = dir + "/hosts";
  WriteText(world->hosts, std::string("127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n127.0.0.1\t") +
                              kHostsName + "\n");
  world->resolv = dir + "/resolv.conf";
  WriteText(world->resolv, "nameserver 127.0.0.1\n");
  world->dns = TRY(testsupport::DnsServer::Start("127.0.0.1", 53, {{kDnsName, {{"127.0.0.1"}, {}}}}));
  world->daemon.emplace(TRY(testsupport::StandinDaemon::Start({}, kScenario)));
  world->https = TRY(TlsFront::Start(dir + "/server.pem", dir + "/server.key", world->daemon->port()));
  return world;
}

World& TheWorld() {
  static std::unique_ptr<World> world;
  if (!world) {
    auto made = MakeWorld();
    if (!made) {
      ADD_FAILURE() << made.error().message;
      std::exit(1);
    }
    world = std::move(*made);
  }
  return *world;
}

/// One run's root: what it holds besides the program.
struct Root {
  std::optional<std::string> bundle;    // where the CA bundle goes, if anywhere
  std::optional<std::string> home;      // the machine's folder bound at kHome
  std::optional<std::string> work;      // the machine's folder bound at /work, the working directory
  bool tty = false;

  Root& Bundle(std::string at) {
    bundle = std::move(at);
    return *this;
  }
  Root& Home(std::string folder) {
    home = std::move(folder);
    return *this;
  }
  Root& Work(std::string folder) {
    work = std::move(folder);
    return *this;
  }
  Root& Tty() {
    tty = true;
    return *this;
  }
};

// The command that runs `program` (zorva-cli or zorvactl) with `args` in a
// fresh empty root laid out as `root` says; `mount` is the empty folder it
// is mounted on.
std::vector<std::string> InRoot(const Root& root, const std::string& mount, const std::string& program,
                                const std::vector<std::string>& args) {
  const World& world = TheWorld();
  std::vector<std::string> argv = {EMPTY_ROOT_PATH, mount, "--bind", world.hosts + "=/etc/hosts",
                                   "--bind", world.resolv + "=/etc/resolv.conf"};
  const std::string dir = Env("ZORVA_STATIC_DIR");
  for (const char* name : {"zorva-cli", "zorvactl"}) {
    const std::string path = dir + "/" + name;
    if (fs::is_symlink(path)) {
      argv.insert(argv.end(), {"--link", fs::read_symlink(path).string() + "=" + kBin + name});
    } else {
      argv.insert(argv.end(), {"--bind", path + "=" + kBin + name});
    }
  }
  const std::string emulator = Env("ZORVA_STATIC_EMULATOR");
  const std::string inside_emulator = emulator.empty() ? "" : kBin + fs::path(emulator).filename().string();
  if (!emulator.empty()) argv.insert(argv.end(), {"--bind", emulator + "=" + inside_emulator});
  if (root.bundle) argv.insert(argv.end(), {"--bind", world.ca + "=" + *root.bundle});
  if (root.home) argv.insert(argv.end(), {"--bind", *root.home + "=" + kHome});
  if (root.work) argv.insert(argv.end(), {"--bind", *root.work + "=/work", "--cwd", "/work"});
  if (root.tty) argv.push_back("--tty");
  argv.push_back("--");
  if (!emulator.empty()) argv.push_back(inside_emulator);
  if (const std::string cpu = Env("ZORVA_STATIC_CPU"); !emulator.empty() && !cpu.empty()) {
    argv.insert(argv.end(), {"-cpu", cpu});
  }
  argv.push_back(kBin + program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// An environment as a router's shell gives: no locale, no proxies.
std::vector<std::string> RootEnv(bool with_home = true, std::vector<std::string> extra = {}) {
  std::vector<std::string> env = {"TERM=xterm-256color", "PATH=/usr/bin:/bin"};
  if (with_home) env.push_back(std::string("HOME=") + kHome);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

testsupport::RunResult RunInRoot(const Root& root, const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& input = "") {
  testsupport::TempDir mount;
  auto run = testsupport::RunCapture(InRoot(root, mount.path(), program, args), env, input,
                                     Patience(Wait::Start));
  EXPECT_TRUE(run) << (run ? "" : run.error().message);
  return run ? *run : testsupport::RunResult{-1, "", ""};
}

class StaticProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Unavailable().empty()) GTEST_SKIP() << "no namespaces of our own here: " << Unavailable();
    if (Env("ZORVA_STATIC_DIR").empty()) GTEST_SKIP() << "ZORVA_STATIC_DIR names no static build";
    world = &TheWorld();
  }

  // zorvactl status against `url`, in a root with a home and `root`'s bundle.
  testsupport::RunResult Status(const std::string& url, Root root = {}, std::vector<std::string> extra = {}) {
    testsupport::TempDir home;
    root.home = home.path();
    return RunInRoot(root, "zorvactl", {"--url", url, "status"}, RootEnv(true, std::move(extra)));
  }

  World* world = nullptr;
};

// Every architecture: the program starts, and reaches the stand-in.
TEST_F(StaticProgram, StartsAndReachesTheDaemon) {
  const auto version = RunInRoot({}, "zorva-cli", {"--version"}, RootEnv());
  EXPECT_EQ(testsupport::ExitCode(version), 0) << version.err;
  EXPECT_TRUE(version.out.starts_with("zorva-cli ")) << version.out;
  const auto ctl_version = RunInRoot({}, "zorvactl", {"--version"}, RootEnv());
  EXPECT_TRUE(ctl_version.out.starts_with("zorvactl ")) << ctl_version.out << ctl_version.err;

  const std::string url = world->Url("127.0.0.1");
  const auto status = Status(url);
  EXPECT_EQ(testsupport::ExitCode(status), 0) << status.err;
  EXPECT_TRUE(status.out.starts_with(url + "\trule\t")) << status.out;
}

TEST_F(StaticProgram, NamesFromTheBuiltInsTheHostsFileAndDns) {
  for (const std::string host : {"localhost", kHostsName, kDnsName}) {
    SCOPED_TRACE(host);
    const std::string url = world->Url(host);
    const auto status = Status(url);
    EXPECT_EQ(testsupport::ExitCode(status), 0) << status.err;
    EXPECT_TRUE(status.out.starts_with(url + "\trule\t")) << status.out;
  }
  // Only the name the hosts file does not know went to the DNS server.
  const auto asked = world->dns->Asked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), kDnsName), asked.end());
  EXPECT_EQ(std::find(asked.begin(), asked.end(), kHostsName), asked.end());
  EXPECT_EQ(std::find(asked.begin(), asked.end(), "localhost"), asked.end());
}

TEST_F(StaticProgram, HttpsTrustsTheBundleAtEachUsualPathAndSslCertFile) {
  const std::string url = world->HttpsUrl(kDnsName);
  for (const std::string& path : kBundlePaths) {
    SCOPED_TRACE(path);
    const auto status = Status(url, Root().Bundle(path));
    EXPECT_EQ(testsupport::ExitCode(status), 0) << status.err;
    EXPECT_TRUE(status.out.starts_with(url + "\trule\t")) << status.out;
  }
  const std::string own = "/opt/test/authority.pem";
  const auto status = Status(url, Root().Bundle(own), {"SSL_CERT_FILE=" + own});
  EXPECT_EQ(testsupport::ExitCode(status), 0) << status.err;
  EXPECT_TRUE(status.out.starts_with(url + "\trule\t")) << status.out;
}

TEST_F(StaticProgram, HttpsWithoutABundleNamesThePathsTried) {
  const int before = world->https->Handshakes();
  const auto status = Status(world->HttpsUrl(kDnsName));
  EXPECT_EQ(testsupport::ExitCode(status), 3) << status.err;
  for (const std::string& path : kBundlePaths) EXPECT_NE(status.err.find(path), std::string::npos) << status.err;
  EXPECT_EQ(world->https->Handshakes(), before);
}

TEST_F(StaticProgram, MatchTakesATwoByteLetterAsOneCharacterAndFoldsItsCase) {
  struct Case {
    std::vector<std::string> match;
    std::string out;
  };
  const Case cases[] = {
      {{"--match", "^.x$"}, "éx\t10ms\n"},
      {{"--match", "^[é]+$"}, "éé\t10ms\n"},
      {{"--match", "^ÉX$", "-i"}, "éx\t10ms\n"},
      {{"--match", "^é", "-i"}, "éx\t10ms\néé\t10ms\nÉa\t10ms\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.match[1]);
    testsupport::TempDir home;
    std::vector<std::string> args = {"--url", world->Url("127.0.0.1"), "test", "Sel"};
    args.insert(args.end(), c.match.begin(), c.match.end());
    const auto run = RunInRoot(Root().Home(home.path()), "zorvactl", args, RootEnv());
    EXPECT_EQ(testsupport::ExitCode(run), 0) << run.err;
    // Equally fast members keep the listing's order.
    EXPECT_EQ(run.out, c.out);
  }
}

TEST_F(StaticProgram, TheStoreIsCreatedLockedAndReadAgain) {
  testsupport::TempDir home;
  const std::string file = home.path() + "/.config/zorva/zorva_cli.db";
  // The first start writes the defaults; nothing answers at their address
  // in this network.
  RunInRoot(Root().Home(home.path()), "zorva-cli", {}, RootEnv(), "jjjjj\r");
  auto stored = testsupport::ReadSettings(home.path());
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->url, "http://127.0.0.1:9090");

  // zorvactl stores a URL under the store's lock, which another holder of
  // the file keeps it from taking; what it stored is read again.
  const std::string url = world->Url(kHostsName);
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const auto locked = RunInRoot(Root().Home(home.path()), "zorvactl", {"settings", "url", url}, RootEnv());
  ::close(fd);
  EXPECT_NE(testsupport::ExitCode(locked), 0);
  EXPECT_NE(locked.err.find("timeout"), std::string::npos) << locked.err;

  const auto stored_url = RunInRoot(Root().Home(home.path()), "zorvactl", {"settings", "url", url}, RootEnv());
  EXPECT_EQ(testsupport::ExitCode(stored_url), 0) << stored_url.err;
  const auto again = RunInRoot(Root().Home(home.path()), "zorvactl", {"status"}, RootEnv());
  EXPECT_EQ(testsupport::ExitCode(again), 0) << again.err;
  EXPECT_TRUE(again.out.starts_with(url + "\trule\t")) << again.out;
}

TEST_F(StaticProgram, WithoutHomeTheStoreIsInTheWorkingDirectory) {
  testsupport::TempDir work;
  RunInRoot(Root().Work(work.path()), "zorva-cli", {}, RootEnv(false), "jjjjj\r");
  EXPECT_TRUE(fs::is_regular_file(work.path() + "/zorva_cli.db"));
  EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1);
}

TEST_F(StaticProgram, MenuSelectionLatencyTestAndLogThroughTheTerminal) {
  testsupport::TempDir home, mount;
  ASSERT_TRUE(testsupport::WriteSettings(home.path(), world->Url(kDnsName), ""));
  testsupport::PtySession::Options options;
  options.argv = InRoot(Root().Home(home.path()).Tty(), mount.path(), "zorva-cli", {});
  options.env = RootEnv();
  options.separate_stderr = true;
  auto started = testsupport::PtySession::Start(options);
  ASSERT_TRUE(started) << started.error().message;
  testsupport::PtySession& pty = *started;
  const auto pick = [&](int down) { pty.Send(std::string(static_cast<std::size_t>(down), 'j') + "\r"); };
  const auto menu = [&](std::size_t from, Wait kind) {
    return pty.WaitFor("Function Select: ", from, Patience(kind)) && pty.WaitFor("Exit\r\n", from, Patience());
  };
  // Main menu → "Select Proxy" → the group "Sel".
  const auto open_group = [&] {
    std::size_t from = pty.Mark();
    pick(1);
    ASSERT_TRUE(pty.WaitForPlain("Proxy Mode: ", from, Patience())) << pty.Output().substr(from);
    from = pty.Mark();
    pick(0);
    ASSERT_TRUE(pty.WaitForPlain("Sel: ", from, Patience())) << pty.Output().substr(from);
  };
  ASSERT_TRUE(menu(0, Wait::Start)) << pty.Output() << pty.Stderr();
  ASSERT_TRUE(world->daemon->Reset());

  ASSERT_NO_FATAL_FAILURE(open_group());
  std::size_t from = pty.Mark();
  pick(0);  // "Latency Test"
  ASSERT_TRUE(pty.WaitForPlain("Proxy Mode: ", from, Patience())) << pty.Output().substr(from);
  auto probes = world->daemon->DelayRequests();
  ASSERT_TRUE(probes);
  EXPECT_EQ(*probes, 4);

  from = pty.Mark();
  pick(0);
  ASSERT_TRUE(pty.WaitForPlain("[10ms] éx", from, Patience())) << pty.Output().substr(from);
  from = pty.Mark();
  pick(2);  // "[10ms] éx"
  ASSERT_TRUE(menu(from, Wait::Screen)) << pty.Output().substr(from);
  auto requests = world->daemon->Requests();
  ASSERT_TRUE(requests);
  std::vector<std::string> puts;
  for (const auto& r : *requests) {
    if (r.method == "PUT") puts.push_back(r.path + " " + r.body);
  }
  EXPECT_EQ(puts, (std::vector<std::string>{R"(/proxies/Sel {"name":"éx"})"}));

  from = pty.Mark();
  pick(3);  // "Proxy Log"
  ASSERT_TRUE(pty.WaitFor("Press Ctrl + C to exit\r\n", from, Patience())) << pty.Output().substr(from);
  ASSERT_TRUE(pty.WaitForStderr("[info] static hello\n", Patience())) << pty.Stderr();
  from = pty.Mark();
  pty.Send("\x03");
  ASSERT_TRUE(menu(from, Wait::Screen)) << pty.Output().substr(from);
  pick(5);  // "Exit"
  const auto status = pty.WaitExit(Patience());
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << pty.Stderr();
}

}  // namespace
}  // namespace staticbuild

int main(int argc, char** argv) {
  testsupport::EnsureStandardDescriptors();
  testsupport::IgnoreSigpipe();
  staticbuild::Unavailable() = staticbuild::EnterOwnNetwork();
  // Expectations wait ten times as long for an emulated program.
  const char* emulator = std::getenv("ZORVA_STATIC_EMULATOR");
  if (emulator != nullptr && *emulator != '\0') ::setenv("ZORVA_CLI_UNDER_TEST", emulator, 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
