/* Preloaded into armhf programs that run under user-mode qemu (qemu-arm), so
 * that they can start other armhf programs.
 *
 * Under qemu-arm an exec goes straight to the host kernel, which cannot run an
 * ARM executable without a binfmt_misc registration (none on a build machine,
 * and not ours to make). The tests start armhf programs all the time: gtest's
 * threadsafe death tests re-run the test binary, the end-to-end tests start
 * the program and the stand-in daemon. This library wraps the exec calls: an
 * ARM executable is run as "qemu-arm -0 ARGV0 PATH ARGS...", anything else as
 * it is.
 *
 * The library itself travels to emulated children through QEMU_SET_ENV
 * (scripts/test-armhf sets QEMU_SET_ENV=LD_PRELOAD=<this library>): qemu-arm
 * puts it into the guest's environment only. LD_PRELOAD is dropped from every
 * environment handed to exec, because a host program (qemu-arm itself, a
 * shell) would refuse the ARM library with a warning on its stderr.
 *
 * Build: arm-linux-gnueabihf-gcc -shared -fPIC -O2 -o qemu-exec-shim.so qemu-exec-shim.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef QEMU_ARM
#define QEMU_ARM "/usr/bin/qemu-arm"
#endif

typedef int (*execve_fn)(const char*, char* const[], char* const[]);

static int real_execve(const char* path, char* const argv[], char* const envp[]) {
  static execve_fn real;
  if (real == NULL) real = (execve_fn)dlsym(RTLD_NEXT, "execve");
  return real(path, argv, envp);
}

/* Whether PATH is a 32-bit ARM ELF executable. */
static int is_arm_elf(const char* path) {
  if (access(path, X_OK) != 0) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  Elf32_Ehdr header;
  ssize_t n = read(fd, &header, sizeof header);
  close(fd);
  return n == (ssize_t)sizeof header && memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
         header.e_ident[EI_CLASS] == ELFCLASS32 && header.e_machine == EM_ARM;
}

static size_t count(char* const list[]) {
  size_t n = 0;
  while (list != NULL && list[n] != NULL) ++n;
  return n;
}

int execve(const char* path, char* const argv[], char* const envp[]) {
  /* Allocation is avoided: this may run in a child between fork and exec. */
  size_t envc = count(envp);
  char* env[envc + 1];
  size_t kept = 0;
  for (size_t i = 0; i < envc; ++i) {
    if (strncmp(envp[i], "LD_PRELOAD=", 11) != 0) env[kept++] = envp[i];
  }
  env[kept] = NULL;

  if (!is_arm_elf(path)) return real_execve(path, argv, env);

  size_t argc = count(argv);
  char* args[argc + 5];
  size_t k = 0;
  args[k++] = (char*)QEMU_ARM;
  args[k++] = (char*)"-0";
  args[k++] = argc > 0 ? argv[0] : (char*)path;
  args[k++] = (char*)path;
  for (size_t i = 1; i < argc; ++i) args[k++] = argv[i];
  args[k] = NULL;
  return real_execve(QEMU_ARM, args, env);
}

int execv(const char* path, char* const argv[]) { return execve(path, argv, environ); }

int execvpe(const char* file, char* const argv[], char* const envp[]) {
  if (file[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  if (strchr(file, '/') != NULL) return execve(file, argv, envp);
  const char* search = getenv("PATH");
  if (search == NULL) search = "/bin:/usr/bin";
  int saw_eacces = 0;
  for (const char* dir = search;; ++dir) {
    const char* end = strchrnul(dir, ':');
    size_t dir_len = (size_t)(end - dir);
    char candidate[PATH_MAX];
    if (dir_len + 1 + strlen(file) < sizeof candidate) {
      /* An empty entry means the working directory. */
      memcpy(candidate, dir, dir_len);
      size_t len = dir_len;
      if (len > 0) candidate[len++] = '/';
      strcpy(candidate + len, file);
      execve(candidate, argv, envp);
      if (errno == EACCES) saw_eacces = 1;
    }
    if (*end == '\0') break;
    dir = end;
  }
  errno = saw_eacces ? EACCES : ENOENT;
  return -1;
}

int execvp(const char* file, char* const argv[]) { return execvpe(file, argv, environ); }
