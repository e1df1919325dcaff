// empty-root: runs a program in a user, mount and process namespace of its
// own whose root is an empty tmpfs holding only what the command line
// binds into it, so a program that needs anything of the build machine
// (a loader, a library, a locale, a configuration file) fails here.
//
//   empty-root ROOT [--bind HOST=INSIDE]... [--link TARGET=INSIDE]... [--tty]
//              [--cwd DIR] -- PROGRAM [ARGUMENT]...
//
// ROOT is an empty directory to mount the tmpfs on (the machine's own stays
// empty); --bind mounts a file or directory of the machine at INSIDE,
// --link makes INSIDE a symbolic link to TARGET, --tty binds the terminal
// on standard input at its own path. PROGRAM is a path inside the root; it
// runs in the root's DIR (default /) with this command's environment and
// standard descriptors, as process 2 of its namespace (process 1 being this
// command, which only waits: as process 1 the program would be spared the
// signals it does not catch). The exit status is the program's, 128 + N
// when signal N ended it; 125 when the namespace could not be set up.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSetupFailed = 125;

struct Command {
  std::string root;
  std::vector<std::pair<std::string, std::string>> binds, links;
  bool tty = false;
  std::string cwd = "/";
  std::vector<std::string> argv;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "empty-root: %s: %s\n", what.c_str(), std::strerror(errno));
  std::_Exit(kSetupFailed);
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: empty-root ROOT [--bind HOST=INSIDE]... [--link TARGET=INSIDE]... [--tty] "
               "[--cwd DIR] -- PROGRAM [ARGUMENT]...\n");
  std::_Exit(kSetupFailed);
}

std::pair<std::string, std::string> Split(const std::string& pair) {
  const auto equals = pair.find('=');
  if (equals == std::string::npos) Usage();
  return {pair.substr(0, equals), pair.substr(equals + 1)};
}

Command Parse(int argc, char** argv) {
  Command command;
  if (argc < 2) Usage();
  command.root = argv[1];
  int i = 2;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string option = argv[i];
    if (option == "--tty") {
      command.tty = true;
    } else if (i + 1 < argc && option == "--bind") {
      command.binds.push_back(Split(argv[++i]));
    } else if (i + 1 < argc && option == "--link") {
      command.links.push_back(Split(argv[++i]));
    } else if (i + 1 < argc && option == "--cwd") {
      command.cwd = argv[++i];
    } else {
      Usage();
    }
  }
  for (++i; i < argc; ++i) command.argv.emplace_back(argv[i]);
  if (command.argv.empty()) Usage();
  return command;
}

void WriteFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  if (!out) Fail(std::string("write ") + path);
}

// This process becomes root of a user namespace mapped to its own user,
// with a mount namespace whose changes stay in it; its next child starts a
// process namespace.
void EnterNamespaces() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) != 0) Fail("unshare");
  WriteFile("/proc/self/setgroups", "deny");
  WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
  WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail("private /");
}

void MakeParents(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) {
    errno = error.value();
    Fail("mkdir " + path);
  }
}

void Bind(const std::string& host, const std::string& target) {
  MakeParents(target);
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) Fail("stat " + host);
  if (S_ISDIR(info.st_mode)) {
    if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + target);
  } else {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) Fail("create " + target);
    ::close(fd);
  }
  if (::mount(host.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) Fail("bind " + host);
}

void FillRoot(const Command& command) {
  if (::mount("empty-root", command.root.c_str(), "tmpfs", 0, "mode=0755") != 0) Fail("tmpfs " + command.root);
  for (const auto& [host, inside] : command.binds) Bind(host, command.root + inside);
  if (command.tty) {
    const char* tty = ::ttyname(STDIN_FILENO);
    if (tty == nullptr) Fail("ttyname of standard input");
    Bind(tty, command.root + tty);
  }
  for (const auto& [target, inside] : command.links) {
    MakeParents(command.root + inside);
    if (::symlink(target.c_str(), (command.root + inside).c_str()) != 0) Fail("symlink " + inside);
  }
}

int StatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Waits for `child`, reaping whatever else ends meanwhile; its status.
int Await(pid_t child) {
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended == child) return StatusOf(status);
    if (ended < 0 && errno != EINTR) Fail("waitpid");
  }
}

[[noreturn]] void RunProgram(const Command& command) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGHUP}) ::signal(sig, SIG_DFL);
  std::vector<char*> argv;
  for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  std::fprintf(stderr, "empty-root: exec %s: %s\n", argv[0], std::strerror(errno));
  std::_Exit(127);
}

// Process 1 of the new namespace: ends with this command, enters the root
// and starts the program there.
[[noreturn]] void RunInit(const Command& command) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  FillRoot(command);
  if (::chroot(command.root.c_str()) != 0) Fail("chroot " + command.root);
  if (::chdir(command.cwd.c_str()) != 0) Fail("chdir " + command.cwd);
  const pid_t program = ::fork();
  if (program < 0) Fail("fork");
  if (program == 0) RunProgram(command);
  std::_Exit(Await(program));
}

}  // namespace

int main(int argc, char** argv) {
  const Command command = Parse(argc, argv);
  // The terminal's signals reach the whole foreground group; they are the
  // program's to act on, not these waiting processes'.
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP}) ::signal(sig, SIG_IGN);
  EnterNamespaces();
  const pid_t init = ::fork();
  if (init < 0) Fail("fork");
  if (init == 0) RunInit(command);
  return Await(init);
}
