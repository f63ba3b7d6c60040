#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

/// External tools, run from an argument vector (never a shell).
namespace platform {

/// What a tool wrote, each stream decoded as UTF-8 (absent when not valid UTF-8).
struct TaskOutput {
  std::optional<std::string> standardOutput;
  std::optional<std::string> standardError;
  /// The tool's exit status, or -1 when it ended by a signal.
  int exitStatus = -1;
};

/// Starts the tool with fresh pipes for its three streams (its input closed at once), reads
/// both output pipes while it runs, and returns once it has ended. There is no time limit.
/// A tool that cannot be started gives the failure FailureKind::InvalidArgument
/// ("NSInvalidArgumentException"), whose reason names the path and the system's error.
base::Result<TaskOutput> runTask(const std::string& path,
                                 const std::vector<std::string>& arguments);

/// The task runner that the runtime probes use, so that tests can hand them other tools.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual base::Result<TaskOutput> run(const std::string& path,
                                       const std::vector<std::string>& arguments) const {
    return runTask(path, arguments);
  }
};

}  // namespace platform
