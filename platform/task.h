#pragma once

#include <optional>
#include <string>
#include <vector>

/// External tools, run from an argument vector (never a shell).
namespace platform {

/// What a tool wrote, each stream decoded as UTF-8 (absent when not valid UTF-8).
struct TaskOutput {
  std::optional<std::string> standardOutput;
  std::optional<std::string> standardError;
  /// The tool's exit status, or -1 when it ended by a signal.
  int exitStatus = -1;
};

/// Starts the tool with fresh pipes for its three streams (its input closed at once), drains
/// both output pipes while it runs, and returns once it has ended. There is no time limit.
/// Raises the platform exception, naming the path and the system's error, when the tool cannot
/// be started.
TaskOutput runTask(const std::string& path, const std::vector<std::string>& arguments);

/// The task runner that the runtime probes use, so that tests can hand them other tools.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual TaskOutput run(const std::string& path, const std::vector<std::string>& arguments) const {
    return runTask(path, arguments);
  }
};

}  // namespace platform
