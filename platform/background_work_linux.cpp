#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/background_work.h"

namespace platform {
namespace {

std::vector<std::function<void()>>& exitWorks() {
  static auto* works = new std::vector<std::function<void()>>;
  return *works;
}

void runExitWorks() {
  for (const auto& work : exitWorks()) work();
}

// Standard streams on /dev/null and every other descriptor closed: a caller that reads this
// process's output until it ends must not wait for the detached work.
void detachStreams() {
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
  }
  ::close_range(3, ~0U, 0);
}

}  // namespace

long processId() {
  return static_cast<long>(::getpid());
}

bool processExists(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

void runAtExit(std::function<void()> work) {
  if (exitWorks().empty()) std::atexit(runExitWorks);
  exitWorks().push_back(std::move(work));
}

bool runDetached(const std::function<void()>& work) {
  // Forked twice, so that the work is never this process's child: nobody here waits for it.
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    pid_t worker = ::fork();
    if (worker == 0) {
      detachStreams();
      // Never back into the caller's code, and never its exit works: those belong to it.
      try {
        work();
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::_exit(worker < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
