// The job control of an interactive shell and nothing else, for the tests
// of stopping and continuing the program: it runs its arguments as the
// terminal's foreground job, in a process group of its own, and writes
// "job <pid>" first. When the job stops it takes the terminal back, writes
// "Stopped", and waits for a line ("fg") to continue the job in the
// foreground. It ends with the job's exit status (128 + the signal when
// the job was killed).
//
// Unlike a real shell it never sets the terminal's mode, so what the test
// reads from the terminal while the job is stopped is what the job left.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

void Say(const std::string& text) { [[maybe_unused]] ssize_t n = write(1, text.data(), text.size()); }

// The line that continues the job; false at the end of the input.
bool AwaitLine() {
  for (char c; read(0, &c, 1) == 1;) {
    if (c == '\n' || c == '\r') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // A shell leaves the terminal to its job without being stopped for it.
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTSTP, SIG_IGN);
  const pid_t job = fork();
  if (job < 0) return 2;
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpid());
    signal(SIGTTOU, SIG_DFL);
    signal(SIGTTIN, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(0, job);
  Say("job " + std::to_string(job) + "\n");
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job) return 2;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    tcsetpgrp(0, getpgrp());
    Say("\nStopped\n");
    if (!AwaitLine()) return 2;
    tcsetpgrp(0, job);
    kill(-job, SIGCONT);
  }
}
