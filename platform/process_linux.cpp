#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/exception.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

std::optional<std::string> executablePath(std::string* error) {
  char buffer[PATH_MAX + 1];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // A path that fills the buffer may have been cut short.
  if (length <= 0 || length > PATH_MAX || buffer[0] != '/') {
    if (error != nullptr) *error = length < 0 ? std::strerror(errno) : "not a whole absolute path";
    return std::nullopt;
  }
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string requireExecutablePath() {
  std::string error;
  std::optional<std::string> path = executablePath(&error);
  if (!path) {
    throw Exception(kJavaLaunchError,
                    "The launcher cannot find its application bundle: the path of its own file "
                    "cannot be read (/proc/self/exe: " +
                        error + ").");
  }
  return *path;
}

const std::string& executableName() {
  static const std::string name = [] {
    std::string path = executablePath().value_or("launcher");
    return path.substr(path.rfind('/') + 1);
  }();
  return name;
}

std::optional<std::string> environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool setEnvironmentVariable(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

void unsetEnvironmentVariable(const std::string& name) {
  ::unsetenv(name.c_str());
}

std::vector<std::pair<std::string, std::string>> environment() {
  std::vector<std::pair<std::string, std::string>> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    variables.emplace_back(std::string(*entry, static_cast<std::size_t>(equals - *entry)),
                           std::string(equals + 1));
  }
  return variables;
}

int startReplacingChild(const std::function<void()>& prepare, const std::string& path,
                        char* const* arguments) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int error = errno;
    std::perror("fork error");
    return error;
  }
  pid_t child = ::fork();
  if (child < 0) {
    int error = errno;
    std::perror("fork error");
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (child == 0) {
    ::close(report[0]);
    int error = ECANCELED;
    // Nothing may leave the child but its exec: a failure before it still reaches the parent.
    try {
      prepare();
      ::execv(path.c_str(), arguments);
      error = errno;
      std::perror("execv error");
    } catch (...) {
    }
    while (::write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(1);
  }
  ::close(report[1]);
  // The pipe closes on a successful exec; a failed one sends its error number first.
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got != static_cast<ssize_t>(sizeof error)) return 0;
  ::waitpid(child, nullptr, 0);
  return error != 0 ? error : ECANCELED;
}

unsigned realUserId() {
  return ::getuid();
}

}  // namespace platform
