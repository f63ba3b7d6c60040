#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/bundle.h"
#include "support/record.h"

namespace blackbox {

/// A log line of the launcher, split from its "date time name[pid:tid] " prefix.
struct LogLine {
  std::string process;
  long pid = 0;
  long tid = 0;
  std::string text;
};

struct RunOptions {
  /// The arguments after argv[0].
  std::vector<std::string> arguments;
  /// argv[0]; the executable's absolute path when absent.
  std::optional<std::string> argv0;
  /// Added to the clean environment, replacing a variable of the same name.
  std::vector<std::pair<std::string, std::string>> environment;
  /// "SUBPROC" followed by argv[0], set to "1", so that the launcher takes the launch path.
  bool relaunchMarker = true;
  std::string home;
  std::string workingDirectory;
  /// When not -1, the working directory is this open folder instead (one whose path is too long
  /// to name); a relative executable path is then taken from it.
  int workingDirectoryDescriptor = -1;
  /// Where the output, error and record files go.
  std::string scratchFolder;
  int timeLimitSeconds = 60;
  /// Calls of JLI_Launch to wait for after the launcher has ended, within the time limit: a
  /// process that the application started may make them later.
  std::size_t awaitedCalls = 0;
  /// Starts the launcher with an empty argument vector (argc 0), ignoring argv0.
  bool emptyArgumentVector = false;
  /// After the first process has ended, waits within the time limit until every process it left
  /// in its group (programs the application started) has ended too. The runner adopts them as their
  /// subreaper, so that it can learn their statuses; their output is then complete.
  bool awaitLeftProcesses = false;
  /// When not -1, a descriptor of the test's that the launcher gets as its descriptor 3; it gets
  /// no other beside the standard streams.
  int passedDescriptor = -1;
  /// The launcher's standard input; /dev/null when absent.
  std::optional<std::string> standardInput;
  /// Signals that the launcher starts with ignored, and with blocked, as a shell may start it.
  std::vector<int> ignoredSignals;
  std::vector<int> blockedSignals;
  /// Runs the launcher in a private mount namespace where the machine's installed Java runtimes
  /// (the fixed roots of the search and the default java) are empty, so that the search finds
  /// only what the test built (in its home folder, or named by JAVA_HOME). A file "os-release" in
  /// the scratch folder then stands for /etc/os-release.
  bool hideInstalledRuntimes = false;
};

/// A process that the first one left in its group, as it ended.
struct EndedProcess {
  pid_t pid = -1;
  /// Its exit status, or -1 when it ended by a signal.
  int exitStatus = -1;
  int signal = 0;
};

struct RunResult {
  /// The first process's id.
  pid_t pid = -1;
  /// The first process outlived the time limit, or the awaited calls did not come within it, or
  /// the awaited left processes did not end within it.
  bool timedOut = false;
  /// The first process's exit status, or -1 when it ended by a signal or was killed.
  int exitStatus = -1;
  int signal = 0;
  std::string standardOutput;
  std::string standardError;
  std::vector<LogLine> log;
  /// The lines of standard error that are no log lines (the alert's text, for one).
  std::vector<std::string> plainErrorLines;
  std::vector<StubRecord> records;
  /// With RunOptions::awaitLeftProcesses, the processes left in the group, in the order they ended.
  std::vector<EndedProcess> leftProcesses;
  /// The first process's peak resident memory in KiB (ru_maxrss from wait4), -1 when unknown.
  long peakMemoryKilobytes = -1;

  std::vector<std::string> logTexts() const;
  /// The command line as the trace shows it (its "Arg N: '...'" lines), in order.
  std::vector<std::string> tracedCommandLine() const;
  /// The records of JLI_Launch calls, in the order made.
  std::vector<StubRecord> calls() const;
  /// Status and standard error, for failure messages.
  std::string describe() const;
};

/// A launcher process started in a process group of its own.
struct StartedRun {
  pid_t pid = -1;
  std::string outputPath, errorPath, recordPath;
  int timeLimitSeconds = 60;
  std::size_t awaitedCalls = 0;
  bool awaitLeftProcesses = false;
};

StartedRun startLauncher(const std::string& executable, const RunOptions& options);
/// Waits within the run's time limit until the stand-in runtime has recorded `count` calls of
/// JLI_Launch; false when they did not come.
bool awaitCalls(const StartedRun& started, std::size_t count);
/// Waits within the run's time limit until the launcher's standard output holds `text`.
bool awaitOutput(const StartedRun& started, const std::string& text);
/// Waits for the process within its time limit (killing its group after it), and collects.
RunResult finishLauncher(const StartedRun& started);
RunResult runLauncher(const std::string& executable, const RunOptions& options);

/// Splits standard error into log lines and other lines.
void splitStandardError(const std::string& text, std::vector<LogLine>& log,
                        std::vector<std::string>& plain);

/// The crash report option that a bundle with the typical identifier gets before its main class,
/// before `expand`.
inline constexpr const char* kCrashReportOption =
    "-XX:ErrorFile={H}/.local/state/com.example.App/hs_err_pid%p.log";

/// Replaces every "{B}" by the bundle path, "{H}" by the home folder and "{W}" by the working
/// directory, so that tables can state expected texts.
std::string expand(std::string text, const std::string& bundle, const std::string& home,
                   const std::string& workingDirectory);

/// The command line with the descriptor of the file in memory that the start-up cache records
/// into ("/proc/self/fd/5") made "<fd>", as `appbundle inspect` shows it.
std::vector<std::string> asInspectShows(std::vector<std::string> commandLine);

/// Gives a launch without the marker a long argv[0] and as many long arguments as leave the
/// command line within the system's limit, but with no room for what the relaunch adds (the
/// argv[0] goes into the marker once more: more than 20,000 bytes), so that the first image
/// launches in place. False when the system's limit is too small for that.
bool leaveNoRoomForTheRelaunch(RunOptions& options);

/// Whether `line` is `pattern`, where a pattern starting or ending with "..." leaves that end open.
bool matchesPattern(const std::string& line, const std::string& pattern);

/// A program's "name=value" output lines, by name.
std::map<std::string, std::string> reportedItems(const std::string& output);

/// The rows of the test tables print as their names.
template <class Row>
requires requires(const Row& row, std::ostream& out) {
  out << row.name;
}
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

/// A temporary folder with a home folder in it, where each test builds its bundles.
class BlackboxTest : public ::testing::Test {
 public:
  /// A plain application's settings: identifier com.example.App, name Example, the bundled
  /// runtime jdk.jdk and the main class example.Main.
  static Plist typicalInfo();
  /// The eight entries in front of the command line of a typical bundle, before `expand`.
  static const std::vector<std::string>& typicalCommandLineHead();

 protected:
  BlackboxTest();

  std::string home() const { return temp_.path() + "/home"; }
  std::string workingDirectory() const { return temp_.path() + "/cwd"; }
  const std::string& folder() const { return temp_.path(); }

  /// Options with this test's home, working directory and scratch folder.
  RunOptions options() const;
  RunResult run(const BundleBuilder& bundle, RunOptions options) const;
  RunResult run(const BundleBuilder& bundle) const { return run(bundle, options()); }
  std::string expand(const std::string& text, const BundleBuilder& bundle) const;
  std::vector<std::string> expand(const std::vector<std::string>& texts,
                                  const BundleBuilder& bundle) const;

  /// A bundle named Example in this test's folder (or in `parent`, below it) with these settings,
  /// the runtime that its JVMRuntime names, and an empty Java folder.
  BundleBuilder typicalBundle(const Plist& info, const std::string& parent = "") const;

  /// Runs the tool (javac, jar, jlink, jdeps) of the JDK at `jdkHome` to its end, with `options`
  /// (by default this test's, unmarked, for at most 120 s); the test fails unless it exits 0.
  void runJdkTool(const std::string& jdkHome, const std::string& tool,
                  std::vector<std::string> arguments) const {
    RunOptions unmarked = options();
    unmarked.relaunchMarker = false;
    unmarked.timeLimitSeconds = 120;
    runJdkTool(jdkHome, tool, std::move(arguments), std::move(unmarked));
  }
  void runJdkTool(const std::string& jdkHome, const std::string& tool,
                  std::vector<std::string> arguments, RunOptions options) const;

 private:
  TempFolder temp_;
};

}  // namespace blackbox
