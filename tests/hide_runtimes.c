/* Runs a program with this machine's installed Java runtimes out of sight, so that a test of the
 * launcher's search sees only what it built itself. In a private mount namespace (made through a
 * user namespace, so that it works for root and for an ordinary user alike), an empty folder is
 * bound over each fixed root of the search and an empty file over the default `java`; then the
 * program is executed in place, keeping the process id, the environment and the argument vector.
 * When the scratch folder holds a file "os-release", it stands for /etc/os-release there, so that
 * a test chooses the distribution the program sees.
 *
 *     hide_runtimes <scratch folder> <program> <argv[0]> [arguments...]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "discovery/system_roots.h"

extern char** environ;

static const char* const kDefaultJava[] = {"/usr/bin/java", "/bin/java", "/usr/local/bin/java"};

static int fail(const char* what) {
  fprintf(stderr, "hide_runtimes: %s: %s\n", what, strerror(errno));
  return 125;
}

static int writeText(const char* path, const char* text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t length = (ssize_t)strlen(text);
  int done = write(fd, text, (size_t)length) == length ? 0 : -1;
  close(fd);
  return done;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: hide_runtimes <scratch folder> <program> <argv[0]> [arguments...]\n");
    return 2;
  }
  char folder[PATH_MAX], file[PATH_MAX], map[64];
  snprintf(folder, sizeof folder, "%s/hidden-folder", argv[1]);
  snprintf(file, sizeof file, "%s/hidden-file", argv[1]);
  if (mkdir(folder, 0755) != 0 && errno != EEXIST) return fail(folder);
  int fd = open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(file);
  close(fd);

  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    /* The same ids inside as outside, so that the program sees who it runs as. */
    if (writeText("/proc/self/setgroups", "deny") != 0) return fail("setgroups");
    snprintf(map, sizeof map, "%u %u 1", (unsigned)uid, (unsigned)uid);
    if (writeText("/proc/self/uid_map", map) != 0) return fail("uid_map");
    snprintf(map, sizeof map, "%u %u 1", (unsigned)gid, (unsigned)gid);
    if (writeText("/proc/self/gid_map", map) != 0) return fail("gid_map");
  } else if (unshare(CLONE_NEWNS) != 0) {
    /* Where user namespaces are refused, root may still make a mount namespace of its own. */
    return fail("unshare");
  }
  if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) return fail("private mounts");

  /* The default java first: hiding the roots would leave its link dangling before it is found. */
  for (size_t i = 0; i < sizeof kDefaultJava / sizeof *kDefaultJava; ++i) {
    char resolved[PATH_MAX];
    struct stat info;
    if (realpath(kDefaultJava[i], resolved) == NULL || stat(resolved, &info) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    if (mount(file, resolved, NULL, MS_BIND, NULL) != 0) return fail(resolved);
  }
  for (size_t i = 0; i < sizeof kSystemJavaRoots / sizeof *kSystemJavaRoots; ++i) {
    struct stat info;
    if (stat(kSystemJavaRoots[i], &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (mount(folder, kSystemJavaRoots[i], NULL, MS_BIND, NULL) != 0)
      return fail(kSystemJavaRoots[i]);
  }

  char release[PATH_MAX];
  snprintf(release, sizeof release, "%s/os-release", argv[1]);
  if (access(release, R_OK) == 0 && mount(release, "/etc/os-release", NULL, MS_BIND, NULL) != 0) {
    return fail("/etc/os-release");
  }

  execve(argv[2], argv + 3, environ);
  return fail(argv[2]);
}
