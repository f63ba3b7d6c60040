#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

extern char** environ;

namespace platform {

std::optional<std::string> executablePath() {
  char buffer[PATH_MAX + 1];
  ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (length <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string> environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool setEnvironmentVariable(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

void unsetEnvironmentVariable(const std::string& name) { ::unsetenv(name.c_str()); }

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

unsigned realUserId() { return ::getuid(); }

}  // namespace platform
