#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace platform {

/// The running executable's own file, links resolved (on Linux the file /proc/self/exe names,
/// read once per process image); the failure gives the system's reason when it cannot tell it.
base::Result<std::string> executablePath();

/// The file name of the running executable (the last component of `executablePath`), computed
/// once; "launcher" when the system cannot tell.
const std::string& executableName();

/// The value of an environment variable, or absent when it is not set.
std::optional<std::string> environmentVariable(const std::string& name);

/// Sets an environment variable for this process and every program it runs.
/// Returns false when the system refuses the name (empty, or holding "=").
bool setEnvironmentVariable(const std::string& name, const std::string& value);

/// Removes an environment variable.
void unsetEnvironmentVariable(const std::string& name);

/// The environment as name and value pairs, in the order the process holds them.
std::vector<std::pair<std::string, std::string>> environment();

/// The pairs of the environment whose value holds `text`, in the same order; the others are
/// never copied (a launch looks for one rare text in every value).
std::vector<std::pair<std::string, std::string>> environmentHolding(std::string_view text);

/// The environment of a program to start: "NAME=value" entries ending in a null pointer. The
/// entries taken from this process are its own strings, pointed at and never copied, so it is
/// used before this process's environment changes.
class ProgramEnvironment {
 public:
  /// Exactly these entries.
  static ProgramEnvironment exactly(std::vector<std::string> entries);

  ProgramEnvironment(ProgramEnvironment&&) = default;
  ProgramEnvironment(const ProgramEnvironment&) = delete;
  ProgramEnvironment& operator=(const ProgramEnvironment&) = delete;

  char* const* entries() const { return entries_.data(); }
  /// The entries as strings, in their order.
  std::vector<std::string> strings() const;

 private:
  friend ProgramEnvironment environmentWith(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);
  ProgramEnvironment() = default;

  // The entries made here; a vector keeps its elements in place when it is moved.
  std::vector<std::string> made_;
  std::vector<char*> entries_;
};

/// This process's environment, in its order, with `changes` applied: a value sets the variable,
/// in the place of its first entry or appended when it is not set; an absent value removes it.
/// Every other entry of a changed name goes.
ProgramEnvironment environmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);

/// Replaces this process's image with `path`, run with `arguments` and exactly `environment`:
/// same process, same descriptors (but those closed on exec), same signal mask and ignored
/// signals. The standard streams are flushed first. Returns only when the exec failed, with the
/// system's reason (of the kind CommandLineTooLong for E2BIG, else System); writes nothing then.
base::Failure execProgram(const std::string& path, char* const* arguments,
                          const ProgramEnvironment& environment);

/// Whether every one of these strings is within the system's limit for one string handed to a
/// program; when they are and the start still fails with E2BIG, their total is over the limit.
bool withinStringLimit(char* const* arguments, const ProgramEnvironment& environment);

/// Writes `what`, a colon, a blank and the failure's reason (the system's text) on standard
/// error, as `perror` writes them.
void writeSystemError(const char* what, const base::Failure& failure);

/// The real user id of the process.
unsigned realUserId();

}  // namespace platform
