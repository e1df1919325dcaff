// The latency test, run as a user runs it: from the "Latency Test" row of
// a member list, against the stand-in daemon's scripted probes.

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/screens/proxy_lists.h"
#include "tests/screens/screen_session.h"
#include "tests/support/paths.h"
#include "tests/support/settings.h"

namespace screens {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrompt = "Press Ctrl + C to exit";
constexpr std::string_view kPromptPattern = R"(Press Ctrl \+ C to exit)";
constexpr std::string_view kShowList = "\x1b[?25l";  // every list opens hiding the cursor

// A rule-mode listing of one Selector group "Big" whose members are named
// by `member(i)` for i in [1, count].
template <class Name>
std::string bigGroup(int count, Name member) {
  std::string all;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) all += ',';
    all += '"' + member(i) + '"';
  }
  return R"({"mode":"rule","listing":{"proxies":{"Big":{"type":"Selector","all":[)" + all +
         R"(],"now":""}}}})";
}

// Waits until the daemon has received `count` probes.
bool waitForProbes(const testsupport::StandinDaemon& daemon, int count) {
  auto deadline = Clock::now() + Patience();
  for (;;) {
    auto seen = daemon.DelayRequests();
    if (seen && *seen >= count) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class LatencyTestScreen : public ScreenTest {
 protected:
  // Main menu → "Select Proxy" → the group at `group` → "Latency Test".
  // The output position before the test started, or npos.
  std::size_t StartTest(int group, std::string_view label) {
    std::size_t from = pty->Mark();
    Pick(kSelectProxyRow);
    if (!pty->WaitFor(LabelLine("Proxy Mode"), from, Patience())) return std::string::npos;
    from = pty->Mark();
    Pick(group);
    if (!pty->WaitFor(LabelLine(label), from, Patience())) return std::string::npos;
    from = pty->Mark();
    Pick(0);
    return from;
  }

  // The daemon with `scenario`, then the program under `ulimit -n
  // descriptors` with `env` added, up to its first main menu. Use with
  // ASSERT_NO_FATAL_FAILURE.
  void StartWithDescriptors(const std::string& scenario, int descriptors, std::vector<std::string> env = {}) {
    auto started = testsupport::StandinDaemon::Start({}, scenario);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    daemon.emplace(std::move(*started));
    ASSERT_TRUE(testsupport::WriteSettings(home.path(), daemon->BaseUrl(), "").has_value());
    testsupport::PtySession::Options options;
    // Without -H or -S the shell sets both limits.
    options.argv = {"/bin/sh", "-c", "ulimit -n " + std::to_string(descriptors) + " && exec \"$0\"",
                    testsupport::ZorvaCliPath()};
    options.env = testsupport::ProgramEnv(home.path());
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.separate_stderr = true;
    auto session = testsupport::PtySession::Start(options);
    ASSERT_TRUE(session.has_value()) << session.error().message;
    pty.emplace(std::move(*session));
    ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output() << pty->Stderr();
  }
};

// The daemon answers each member as scripted; two groups share members.
TEST_F(LatencyTestScreen, OutcomesBecomeLabelsInTheNextListAndInEveryGroup) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"rule",
    "delay":{"A":{"ms":120},"B":{"status":503},"C":{"status":504}},
    "listing":{"proxies":{
      "G1":{"type":"Selector","all":["A","B","C"],"now":"B"},
      "G2":{"type":"Selector","all":["C","A","D"],"now":"D"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  ASSERT_TRUE(daemon->Reset().has_value());

  std::size_t from = StartTest(0, "G1");
  ASSERT_NE(from, std::string::npos) << pty->Output();
  // The prompt has no line end: the proxy selection is drawn right after it.
  ASSERT_TRUE(pty->WaitFor(std::string(kPrompt) + std::string(kShowList), from, Patience()))
      << pty->Output().substr(from);
  ASSERT_TRUE(WaitForList(*pty, from, "Proxy Mode", "G2")) << pty->Output().substr(from);

  auto requests = daemon->Requests();
  ASSERT_TRUE(requests.has_value());
  std::vector<std::string> probed;
  for (const auto& r : *requests) {
    if (r.path.ends_with("/delay")) probed.push_back(r.method + " " + r.path);
  }
  std::sort(probed.begin(), probed.end());
  EXPECT_EQ(probed, (std::vector<std::string>{"GET /proxies/A/delay", "GET /proxies/B/delay",
                                              "GET /proxies/C/delay"}));

  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(WaitForList(*pty, from, "G1", "[Timeout] C")) << pty->Output().substr(from);
  EXPECT_EQ(FrameRows(pty->Output(), from, "G1"),
            DrawnRows({"Latency Test", "[120ms] A", Current("[Error] B"), "[Timeout] C"}));

  // Leave through a member change, then look at the other group.
  from = pty->Mark();
  Pick(1);
  ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from);
  from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(WaitForList(*pty, from, "Proxy Mode", "G2"));
  from = pty->Mark();
  Pick(1);
  ASSERT_TRUE(WaitForList(*pty, from, "G2", Current("D"))) << pty->Output().substr(from);
  EXPECT_EQ(FrameRows(pty->Output(), from, "G2"),
            DrawnRows({"Latency Test", "[Timeout] C", "[120ms] A", Current("D")}));
}

// Any other failure ends the program, but only once every probe is done.
TEST_F(LatencyTestScreen, AnotherFailureEndsTheProgramAfterEveryProbe) {
  constexpr int kSlowMs = 1500;
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"rule",
    "delay":{"A":{"status":500,"body":"boom"},"*":{"ms":1500}},
    "listing":{"proxies":{"G":{"type":"Selector","all":["A","S1","S2","S3"],"now":"A"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  ASSERT_TRUE(daemon->Reset().has_value());

  std::size_t from = StartTest(0, "G");
  ASSERT_NE(from, std::string::npos) << pty->Output();
  Clock::time_point started = Clock::now();
  auto status = Exit();
  Clock::duration took = Clock::now() - started;

  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_TRUE(EndsWithDiagnostic(pty->Stderr(), "500: boom")) << pty->Stderr();
  auto probes = daemon->DelayRequests();
  ASSERT_TRUE(probes.has_value());
  EXPECT_EQ(*probes, 4);
  // The failing answer came at once; the end waited for the slow ones.
  EXPECT_GE(took, std::chrono::milliseconds(kSlowMs));
}

TEST_F(LatencyTestScreen, CtrlCLeadsBackToTheSelectionKeepingFinishedLabels) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"rule",
    "delay":{"F1":{"ms":10},"F2":{"ms":20},"*":{"ms":600000,"past_timeout":true}},
    "listing":{"proxies":{"G":{"type":"Selector","all":["F1","S1","F2","S2"],"now":"S2"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  ASSERT_TRUE(daemon->Reset().has_value());

  std::size_t from = StartTest(0, "G");
  ASSERT_NE(from, std::string::npos) << pty->Output();
  ASSERT_TRUE(waitForProbes(*daemon, 4));
  ASSERT_TRUE(WaitCatching(SIGINT, true));
  // The fast answers are sent 20 ms after they were asked for; nothing the
  // program shows tells when it has taken them in, so give it ample time.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  pty->Send("\x03");  // the terminal is not raw during the test: the key raises SIGINT

  ASSERT_TRUE(pty->WaitFor(LabelLine("Proxy Mode"), from, Patience())) << pty->Output().substr(from);
  ASSERT_TRUE(pty->WaitFor(RowLine("G", true) + "\r\n", from, Patience()))
      << pty->Output().substr(from);
  // Back at the start of the prompt's line (after the terminal's echo of
  // the key) before the next list, the progress erased to the prompt.
  std::string after = pty->Output().substr(from);
  std::size_t prompt = after.rfind(kPrompt);
  ASSERT_NE(prompt, std::string::npos);
  std::string tail = after.substr(prompt + kPrompt.size());
  if (tail.starts_with("^C")) tail.erase(0, 2);
  EXPECT_TRUE(tail.starts_with("\r" + std::string(kShowList))) << tail;

  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(WaitForList(*pty, from, "G", Current("S2"))) << pty->Output().substr(from);
  EXPECT_EQ(FrameRows(pty->Output(), from, "G"),
            DrawnRows({"Latency Test", "[10ms] F1", "S1", "[20ms] F2", Current("S2")}));

  // The watcher gave the signal back: in the list (whose terminal handler
  // catches it only to put the terminal right), it ends the program.
  pty->Kill(SIGINT);
  // A key too: under ThreadSanitizer the handler waits for the read to end.
  pty->Send("k");
  auto status = Exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
}

// The frames of the progress line in `output`: the count, the bar and the
// tenths of seconds each showed.
struct Frame {
  std::string count, bar;
  int tenths;
};
std::vector<Frame> progressFrames(const std::string& output) {
  static const std::regex kFrame("\r" + std::string(kPromptPattern) +
                                 R"(  ([ 0-9]+/[0-9]+)(?: (▕[^ ]*▏))? ([0-9]+)\.([0-9])s\x1b\[K)");
  std::vector<Frame> frames;
  for (std::sregex_iterator it(output.begin(), output.end(), kFrame), end; it != end; ++it) {
    frames.push_back({(*it)[1], (*it)[2], std::stoi((*it)[3]) * 10 + std::stoi((*it)[4])});
  }
  return frames;
}

// A test that takes a while shows how far it is after the prompt, cut to
// the terminal, and erases it at the end; a quick one writes nothing more
// than the prompt.
TEST_F(LatencyTestScreen, ProgressAfterHalfASecondErasedAtTheEnd) {
  ASSERT_NO_FATAL_FAILURE(Start({}, R"({"mode":"rule",
    "delay":{"F":{"ms":10},"S1":{"ms":2500},"S2":{"ms":2500},"Q":{"ms":10}},
    "listing":{"proxies":{
      "G1":{"type":"Selector","all":["F","S1","S2"],"now":"F"},
      "G2":{"type":"Selector","all":["Q","F"],"now":"Q"}}}})"));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();

  Clock::time_point started = Clock::now();
  std::size_t from = StartTest(0, "G1");
  ASSERT_NE(from, std::string::npos) << pty->Output();
  const std::string green = "\x1b[32m███\x1b[0m";
  ASSERT_TRUE(pty->WaitFor(std::string(kPrompt) + "  1/3 ▕" + green + "░░░░░░░▏ ", from, Patience()))
      << pty->Output().substr(from);
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(500));
  // A narrower terminal: no room for the bar.
  ASSERT_TRUE(pty->Resize(40, 36));
  ASSERT_TRUE(pty->WaitForRegex(std::string(kPromptPattern) + "  1/3 [0-9]\\.[0-9]s\x1b\\[K", from, Patience()))
      << pty->Output().substr(from);
  ASSERT_TRUE(WaitForList(*pty, from, "Proxy Mode", "G2")) << pty->Output().substr(from);

  const std::string after = pty->Output().substr(from);
  std::vector<Frame> frames = progressFrames(after);
  ASSERT_FALSE(frames.empty());
  EXPECT_GE(frames.front().tenths, 5);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    // The two slow probes may end a frame apart (a slow machine, qemu), and
    // the last frame may come after both, before the test has ended.
    const bool last = i + 1 == frames.size();
    EXPECT_TRUE(frames[i].count == "1/3" || frames[i].count == "2/3" || (last && frames[i].count == "3/3"))
        << frames[i].count;
    if (i > 0) {
      EXPECT_GE(frames[i].count, frames[i - 1].count);
    }
    if (frames[i].count == "1/3") {
      EXPECT_TRUE(frames[i].bar.empty() || frames[i].bar == "▕" + green + "░░░░░░░▏") << frames[i].bar;
    }
    // At most ten a second: each frame a tenth or more after the one before.
    if (i > 0) {
      EXPECT_GT(frames[i].tenths, frames[i - 1].tenths);
    }
  }
  // The frames of the narrow terminal, within its 35 free columns.
  EXPECT_TRUE(frames.back().bar.empty());
  // Erased to the prompt, then the next list as without progress.
  const std::size_t prompt = after.rfind(kPrompt);
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_EQ(after.substr(prompt - 4, 4), "\r\x1b[K") << after.substr(prompt - 4);
  EXPECT_TRUE(after.substr(prompt + kPrompt.size()).starts_with(kShowList)) << after.substr(prompt);

  // A quick test: the prompt, then at once the next list.
  ASSERT_TRUE(pty->Resize(40, 200));
  from = pty->Mark();
  Pick(1);
  ASSERT_TRUE(pty->WaitFor(LabelLine("G2"), from, Patience())) << pty->Output().substr(from);
  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(WaitForList(*pty, from, "Proxy Mode", "G2")) << pty->Output().substr(from);
  const std::string quick = pty->Output().substr(from);
  EXPECT_NE(quick.find(std::string(kPrompt) + std::string(kShowList)), std::string::npos) << quick;
  EXPECT_EQ(quick.find(kPrompt), quick.rfind(kPrompt)) << quick;
}

TEST_F(LatencyTestScreen, WithoutColourTheBarIsPlain) {
  auto started = testsupport::StandinDaemon::Start({}, R"({"mode":"rule",
    "delay":{"F":{"ms":10},"S":{"ms":1500}},
    "listing":{"proxies":{"G":{"type":"Selector","all":["F","S"],"now":"F"}}}})");
  ASSERT_TRUE(started.has_value()) << started.error().message;
  daemon.emplace(std::move(*started));
  ASSERT_TRUE(testsupport::WriteSettings(home.path(), daemon->BaseUrl(), "").has_value());
  testsupport::PtySession::Options options;
  options.argv = {testsupport::ZorvaCliPath()};
  options.env = testsupport::ProgramEnv(home.path());
  options.env.push_back("NO_COLOR=1");
  options.separate_stderr = true;
  auto session = testsupport::PtySession::Start(options);
  ASSERT_TRUE(session.has_value()) << session.error().message;
  pty.emplace(std::move(*session));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();

  // The labels' marks lose their colour too: only their plain text is looked for.
  std::size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(OpenLatencyTest("G", from));
  ASSERT_TRUE(pty->WaitFor(std::string(kPrompt) + "  1/2 ▕█████░░░░░▏ ", from, Patience()))
      << pty->Output().substr(from);
  ASSERT_TRUE(pty->WaitForPlain("Proxy Mode: ", from, Patience())) << pty->Output().substr(from);
  EXPECT_EQ(pty->Output().find("\x1b[32m", from), std::string::npos) << pty->Output().substr(from);
}

TEST_F(LatencyTestScreen, AllProbesRunAtOnce) {
  constexpr int kMembers = 50;
  auto name = [](int i) { return "m" + std::to_string(100 + i).substr(1); };
  std::string scenario = bigGroup(kMembers, name);
  scenario.insert(1, R"("delay":{"*":{"ms":1000}},)");
  ASSERT_NO_FATAL_FAILURE(Start({}, scenario));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  ASSERT_TRUE(daemon->Reset().has_value());

  std::size_t from = StartTest(0, "Big");
  ASSERT_NE(from, std::string::npos) << pty->Output();
  ASSERT_TRUE(pty->WaitFor(LabelLine("Proxy Mode"), from, Patience())) << pty->Output().substr(from);
  auto most = daemon->MaxInflightDelay();
  ASSERT_TRUE(most.has_value());
  EXPECT_EQ(*most, kMembers);
  auto probes = daemon->DelayRequests();
  ASSERT_TRUE(probes.has_value());
  EXPECT_EQ(*probes, kMembers);
}

// The program's descriptor limits, soft and hard, as /proc shows them.
std::string openFileLimits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return "";
}

// More probes than the program may open sockets: those beyond the budget
// wait for a free descriptor instead of failing.
TEST_F(LatencyTestScreen, FiveThousandMembersUnderATightDescriptorLimit) {
  constexpr int kMembers = 5000;
  auto name = [](int i) { return "p" + std::to_string(10000 + i).substr(1); };
  std::string scenario = bigGroup(kMembers, name);
  scenario.insert(1, R"("delay":{"*":{"ms":300}},)");
  ASSERT_NO_FATAL_FAILURE(StartWithDescriptors(scenario, 1024));
  ASSERT_EQ(openFileLimits(pty->pid()), "1024 1024");
  ASSERT_TRUE(daemon->Reset().has_value());

  std::size_t from = StartTest(0, "Big");
  ASSERT_NE(from, std::string::npos) << pty->Output();
  ASSERT_TRUE(pty->WaitFor(LabelLine("Proxy Mode"), from, Patience(Wait::Big)))
      << pty->Output().substr(from) << pty->Stderr();
  auto probes = daemon->DelayRequests();
  ASSERT_TRUE(probes.has_value());
  EXPECT_EQ(*probes, kMembers);
  auto most = daemon->MaxInflightDelay();
  ASSERT_TRUE(most.has_value());
  EXPECT_LT(*most, 1024);

  // Every member has its label: the first rows, and the last ones a
  // thousand pages further down.
  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(WaitForList(*pty, from, "Big", "[300ms] p0003")) << pty->Output().substr(from);
  EXPECT_EQ(FrameRows(pty->Output(), from, "Big").front(), RowLine("Latency Test", true));
  from = pty->Mark();
  pty->Send(std::string(kMembers / 5 + 1, 'l'));
  EXPECT_TRUE(pty->WaitFor("[300ms] p5000", from, Patience(Wait::Big)));
  EXPECT_TRUE(pty->WaitFor("[300ms] p4997", from, Patience()));
  EXPECT_EQ(pty->Stderr(), "");
}

// The address space a process has taken at its most (VmPeak), or holds
// now (VmSize), in bytes.
std::optional<rlim_t> addressSpace(pid_t pid, std::string_view field = "VmPeak:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return static_cast<rlim_t>(std::stoull(line.substr(field.size()))) * 1024;
  }
  return std::nullopt;
}
std::optional<rlim_t> addressSpacePeak(pid_t pid) { return addressSpace(pid); }

// Lets the process take at most `room` bytes of address space more than it
// holds now.
::testing::AssertionResult limitAddressSpace(pid_t pid, rlim_t room) {
  std::optional<rlim_t> now = addressSpace(pid, "VmSize:");
  if (!now) return ::testing::AssertionFailure() << "no VmSize";
  const rlimit limit{*now + room, *now + room};
  if (::prlimit(pid, RLIMIT_AS, &limit, nullptr) != 0) return ::testing::AssertionFailure() << "prlimit";
  return ::testing::AssertionSuccess();
}

// A group of many times the probes in flight, under an address space
// (RLIMIT_AS) a little larger than the member list took: a member waiting
// for its probe costs little more than its name, so the test runs to its
// end, every label in place, and the program goes on. (Building every
// probe's request up front took some 1,650 bytes of address space a
// member, 50 MB here; the test now takes some 23 MB, 16 of them the
// stacks of two threads.)
TEST_F(LatencyTestScreen, AHugeGroupWithinATightAddressSpace) {
  constexpr int kMembers = 30000;
  constexpr rlim_t kRoom = rlim_t{40} << 20;
  auto name = [](int i) { return "q" + std::to_string(100000 + i).substr(1); };
  std::string scenario = bigGroup(kMembers, name);
  scenario.insert(1, R"("delay":{"*":{"ms":1}},)");
  // Fewer descriptors keep fewer transfers running at once, whose buffers
  // are the same for any group. One heap for every thread: the allocator's
  // heaps for threads of their own reserve 64 MiB of address space each,
  // whatever they hold.
  ASSERT_NO_FATAL_FAILURE(StartWithDescriptors(scenario, 256, {"MALLOC_ARENA_MAX=1"}));
  ASSERT_TRUE(daemon->Reset().has_value());

  std::size_t from = pty->Mark();
  Pick(kSelectProxyRow);
  ASSERT_TRUE(pty->WaitFor(LabelLine("Proxy Mode"), from, Patience())) << pty->Output().substr(from);
  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(pty->WaitFor(LabelLine("Big"), from, Patience(Wait::Big))) << pty->Output().substr(from);
  std::optional<rlim_t> peak = addressSpacePeak(pty->pid());
  ASSERT_TRUE(peak.has_value());
  const rlimit limit{*peak + kRoom, *peak + kRoom};
  ASSERT_EQ(::prlimit(pty->pid(), RLIMIT_AS, &limit, nullptr), 0);

  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(pty->WaitFor(LabelLine("Proxy Mode"), from, Patience(Wait::Big)))
      << pty->Output().substr(from) << pty->Stderr();
  auto probes = daemon->DelayRequests();
  ASSERT_TRUE(probes.has_value());
  EXPECT_EQ(*probes, kMembers);

  // The labels are there, and the program still changes members.
  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(pty->WaitFor("[1ms] q00004\r\n", from, Patience())) << pty->Output().substr(from);
  from = pty->Mark();
  Pick(2);
  ASSERT_TRUE(WaitForMenu(from)) << pty->Output().substr(from) << pty->Stderr();
  auto changes = RequestsWith("PUT");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].body, R"({"name":"q00002"})");
  from = pty->Mark();
  Pick(kExitRow);
  auto status = Exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << pty->Stderr();
  EXPECT_EQ(pty->Stderr(), "");
}

// A thousand members probed at once with 256 MiB of address space to spare:
// the HTTP layer's loops share a few heaps and run on small stacks, so the
// test runs to its end and the program goes on. (Eight loops' heaps of
// 64 MiB reserved each, and their stacks of 8 MiB, ended it by an abort.)
TEST_F(LatencyTestScreen, AThousandProbesWithinAQuarterGibibyteMore) {
  if (testsupport::ProgramUnderEmulation()) GTEST_SKIP() << "the emulator reserves the address space itself";
  constexpr int kMembers = 1000;
  std::string scenario = bigGroup(kMembers, [](int i) { return "t" + std::to_string(i); });
  scenario.insert(1, R"("delay":{"*":{"ms":300}},)");
  ASSERT_NO_FATAL_FAILURE(Start({}, scenario));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  ASSERT_TRUE(limitAddressSpace(pty->pid(), rlim_t{256} << 20));
  std::size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(OpenLatencyTest("Big", from));
  ASSERT_TRUE(pty->WaitFor(LabelLine("Proxy Mode"), from, Patience(Wait::Big)))
      << pty->Output().substr(from) << pty->Stderr();
  auto probes = daemon->DelayRequests();
  ASSERT_TRUE(probes.has_value());
  EXPECT_EQ(*probes, kMembers);
  from = pty->Mark();
  Pick(0);
  ASSERT_TRUE(pty->WaitFor("[300ms] t4\r\n", from, Patience())) << pty->Output().substr(from) << pty->Stderr();
  EXPECT_EQ(pty->Stderr(), "");
}

// Memory that runs out, here for a listing of 3,000,000 members with 16 MiB
// of address space to spare: the program ends with its one-line report
// and status 1, the terminal put back, never by an abort.
TEST_F(LatencyTestScreen, MemoryThatRunsOutEndsWithTheReport) {
  if (testsupport::ProgramUnderEmulation()) GTEST_SKIP() << "the emulator reserves the address space itself";
  std::string scenario = bigGroup(3'000'000, [](int i) { return "m" + std::to_string(i); });
  ASSERT_NO_FATAL_FAILURE(Start({}, scenario));
  ASSERT_TRUE(WaitForMenu(0, Wait::Start)) << pty->Output();
  ASSERT_TRUE(limitAddressSpace(pty->pid(), rlim_t{16} << 20));
  Pick(kSelectProxyRow);
  auto status = pty->WaitExit(Patience(Wait::Big));
  ASSERT_TRUE(status.has_value()) << pty->Stderr();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << "\n" << pty->Stderr();
  EXPECT_TRUE(std::regex_search(pty->Stderr(), std::regex("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} [^\\n]*[Mm]emory[^\\n]*\\n$")))
      << pty->Stderr();
}

}  // namespace
}  // namespace screens
