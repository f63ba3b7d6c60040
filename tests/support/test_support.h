#pragma once
// What the unit tests share: a temporary folder that removes itself, and a guard that sets
// environment variables for a test's scope and puts back what was there.

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/process.h"
#include "tests/support/waiting.h"

namespace test_support {

/// A fresh folder /tmp/<prefix>-XXXXXX, removed with its contents when the object goes. A folder
/// that cannot be made throws, which fails the test instead of letting it write elsewhere.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// Sets or unsets variables for the life of the guard, then puts back each one's first value,
/// the latest set first, so that a name set twice ends as it was before the guard.
class EnvironmentGuard {
 public:
  EnvironmentGuard() = default;
  EnvironmentGuard(const std::string& name, const std::optional<std::string>& value) {
    set(name, value);
  }
  ~EnvironmentGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

  /// Sets `name` to `value`, or unsets it where `value` is absent.
  void set(const std::string& name, const std::optional<std::string>& value) {
    saved_.emplace_back(name, platform::environmentVariable(name));
    apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      platform::setEnvironmentVariable(name, *value);
    } else {
      platform::unsetEnvironmentVariable(name);
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// What a program started by the test wrote to `path`, once it has written a whole line (at
/// most 20 seconds' wait); absent when it never did.
inline std::optional<std::string> awaitFile(const std::string& path) {
  std::optional<std::string> text;
  return awaitUntil(
             [&] {
               base::Result<std::string> read = platform::readFile(path);
               text = read ? std::optional<std::string>(*read) : std::nullopt;
               return text && text->ends_with("\n");
             },
             std::chrono::seconds(20))
             ? text
             : std::nullopt;
}

}  // namespace test_support
