#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exception.h"
#include "base/strings.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

base::Result<std::string> executablePath() {
  // Read once per process image: the steps of a start each ask, and the kernel writes out the
  // whole path at every reading of the link.
  static const base::Result<std::string> found = []() -> base::Result<std::string> {
    char buffer[PATH_MAX + 1];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A path that fills the buffer may have been cut short.
    if (length <= 0 || length > PATH_MAX || buffer[0] != '/') {
      return base::Failure{base::FailureKind::System,
                           length < 0 ? std::strerror(errno) : "not a whole absolute path"};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
  }();
  return found;
}

const std::string& executableName() {
  static const std::string name = [] {
    std::string path = executablePath().value_or("launcher");
    return base::lastPathComponent(path);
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
  return environmentHolding("");
}

std::vector<std::pair<std::string, std::string>> environmentHolding(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    if (!text.empty() && std::string_view(equals + 1).find(text) == std::string_view::npos)
      continue;
    variables.emplace_back(std::string(*entry, static_cast<std::size_t>(equals - *entry)),
                           std::string(equals + 1));
  }
  return variables;
}

ProgramEnvironment ProgramEnvironment::exactly(std::vector<std::string> entries) {
  ProgramEnvironment environment;
  environment.made_ = std::move(entries);
  for (std::string& entry : environment.made_) environment.entries_.push_back(entry.data());
  environment.entries_.push_back(nullptr);
  return environment;
}

std::vector<std::string> ProgramEnvironment::strings() const {
  return {entries_.begin(), entries_.end() - 1};
}

ProgramEnvironment environmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  auto changeOf = [&](std::string_view entry) -> decltype(changes.data()) {
    for (const auto& change : changes) {
      if (entry.size() > change.first.size() && entry[0] == change.first[0] &&
          entry.starts_with(change.first) && entry[change.first.size()] == '=') {
        return &change;
      }
    }
    return nullptr;
  };
  ProgramEnvironment environment;
  // Made in full before any entry points into them.
  environment.made_.reserve(changes.size());
  for (const auto& [name, value] : changes) {
    environment.made_.push_back(value ? name + "=" + *value : std::string());
  }
  std::size_t count = 0;
  while (environ != nullptr && environ[count] != nullptr) ++count;
  environment.entries_.reserve(count + changes.size() + 1);
  std::vector<bool> placed(changes.size(), false);
  auto place = [&](std::size_t index) {
    placed[index] = true;
    if (changes[index].second) environment.entries_.push_back(environment.made_[index].data());
  };
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    auto change = changeOf(*entry);
    if (change == nullptr) {
      environment.entries_.push_back(*entry);
      continue;
    }
    // A second entry of the name would be read by some programs (the loader reads the last).
    std::size_t index = static_cast<std::size_t>(change - changes.data());
    if (!placed[index]) place(index);
  }
  for (std::size_t index = 0; index < changes.size(); ++index) {
    if (!placed[index]) place(index);
  }
  environment.entries_.push_back(nullptr);
  return environment;
}

base::Failure execProgram(const std::string& path, char* const* arguments,
                          const ProgramEnvironment& environment) {
  // What the C library still holds for the streams would be lost with the image.
  std::fflush(nullptr);
  ::execve(path.c_str(), arguments, environment.entries());
  int error = errno;
  return {error == E2BIG ? base::FailureKind::CommandLineTooLong : base::FailureKind::System,
          std::strerror(error)};
}

bool withinStringLimit(char* const* arguments, const ProgramEnvironment& environment) {
  // The system refuses a string that, with its NUL, is over 32 pages.
  const std::size_t longest = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) * 32 - 1;
  auto within = [&](char* const* strings) {
    for (char* const* string = strings; *string != nullptr; ++string) {
      if (std::strlen(*string) > longest) return false;
    }
    return true;
  };
  return within(arguments) && within(environment.entries());
}

void writeSystemError(const char* what, const base::Failure& failure) {
  std::string line = std::string(what) + ": " + failure.reason + "\n";
  // One write, so that the line never interleaves with another process's.
  while (::write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

unsigned realUserId() {
  return ::getuid();
}

}  // namespace platform
