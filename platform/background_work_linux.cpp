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

}  // namespace platform
