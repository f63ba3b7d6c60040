#pragma once

#include <sys/types.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace blackbox {

/// A run of the built appbundle tool.
struct ToolRun {
  int exitStatus = -1;  // -1 when it ended by a signal
  int signal = 0;       // the signal that ended it
  bool timedOut = false;
  /// Its peak resident memory in KiB (ru_maxrss from wait4), -1 when unknown.
  long peakMemoryKilobytes = -1;
  std::string standardOutput;
  std::string standardError;
  std::string describe() const;
};

struct ToolOptions {
  std::string workingDirectory = "/";
  std::string home = "/nonexistent";
  std::vector<std::pair<std::string, std::string>> environment;
  /// RLIMIT_FSIZE for the tool, with SIGXFSZ ignored, so that a write past it fails as on a full
  /// disk (EFBIG) instead of ending the process.
  std::optional<long> fileSizeLimit;
  /// A folder that the tool sees mounted read-only (a bind mount in a mount namespace of its
  /// own). Where the system refuses that, the run ends with kCannotMountReadOnly.
  std::optional<std::string> readOnlyFolder;
  /// The file mode creation mask the tool starts with, when not the test's own.
  std::optional<unsigned> umask;
  /// A generous guard against a hang: the tool is killed after this long.
  int timeLimitSeconds = 600;
};

/// The exit status of a run whose read-only folder could not be mounted.
inline constexpr int kCannotMountReadOnly = 125;

/// An `appbundle` process, started in a process group of its own.
struct StartedTool {
  pid_t pid = -1;
  std::FILE* output = nullptr;
  std::FILE* error = nullptr;
};

/// Starts `appbundle` with the arguments and a clean environment (HOME, PATH=/usr/bin:/bin and
/// the options' variables, which replace those of the same name).
StartedTool startTool(const std::vector<std::string>& arguments, const ToolOptions& options = {});

/// Waits for it, for at most `timeLimitSeconds` (then its group is killed), and collects.
ToolRun finishTool(StartedTool& started, int timeLimitSeconds = 600);

/// Runs `appbundle` as `startTool` starts it, and waits for it.
ToolRun runTool(const std::vector<std::string>& arguments, const ToolOptions& options = {});

/// Writes a zip file (a jar) with these entries, in order: name and content.
void writeJar(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries);

/// A manifest entry naming the main class.
std::pair<std::string, std::string> manifest(const std::string& mainClass);

/// The entries of every regular file, folder and link below `folder`, relative to it, sorted.
std::vector<std::string> listTree(const std::string& folder);

}  // namespace blackbox
