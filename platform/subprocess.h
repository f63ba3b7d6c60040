#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Starting other programs: the one way the launcher and the tool start one, always from an
/// argument vector (never a shell). Every descriptor made here is close-on-exec, and a started
/// program gets only its three standard streams: whatever else this process has open is closed
/// in it.
namespace platform {

/// What a started program reads on its standard input.
enum class InputStream {
  Inherit,    // this process's own
  Null,       // /dev/null
  EmptyPipe,  // a fresh pipe, closed at once: the program reads its end
  Text,       // `SubprocessOptions::inputText`, from an anonymous file (never a full pipe)
};

/// Where a started program's standard output or error goes.
enum class OutputStream {
  Inherit,  // this process's own
  Null,     // /dev/null
  Capture,  // a pipe, read while the program runs, into `SubprocessResult`
};

struct SubprocessOptions {
  /// Changes to this process's environment for the program: a value sets the variable, an
  /// absent one removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  InputStream input = InputStream::Inherit;
  std::string inputText;
  OutputStream output = OutputStream::Inherit;
  OutputStream error = OutputStream::Inherit;
  /// In a session of its own, with its standard streams on /dev/null (the streams above play no
  /// part), and never this process's child: nobody waits for it, and the call returns once it
  /// runs the program.
  bool detach = false;
  /// In a process group of its own, which is what gets ended (SIGKILL) when the time limit
  /// passes or this process is interrupted (`InterruptibleScope`): whatever the program started
  /// ends with it. A terminal's Ctrl-C then reaches only this process, and the program is killed
  /// when this process dies.
  bool ownProcessGroup = false;
  /// Ended (SIGKILL) once it has run this long.
  std::optional<std::chrono::milliseconds> timeLimit;
};

struct SubprocessResult {
  /// 0 once the program runs; otherwise the system's error number of the failure to start it
  /// (the exec's own, such as ENOENT or EACCES, or E2BIG for a command line over the limit).
  int startError = 0;
  /// Its exit status; -1 when it did not exit (a signal, or it was never started or waited for).
  int exitStatus = -1;
  /// The signal that ended it, or 0.
  int signal = 0;
  /// It was ended because it reached the time limit.
  bool timedOut = false;
  /// It was ended because this process was asked to stop (the signal `interruption` tells).
  bool interrupted = false;
  /// What it wrote on the captured streams, as bytes.
  std::string output;
  std::string error;

  bool started() const { return startError == 0; }
};

/// Starts `path` with `arguments` after argv[0] (the path itself) and, unless detached, waits
/// until it has ended, reading the captured streams while it runs. A program that leaves a
/// process of its own holding the pipes does not hold the return. A path or argument holding
/// NUL is not started (EINVAL).
SubprocessResult runSubprocess(const std::string& path, const std::vector<std::string>& arguments,
                               const SubprocessOptions& options = {});

/// Runs `work` in a new process that is detached as `SubprocessOptions::detach` describes: in
/// a session of its own, with its standard streams on /dev/null, no other file of this process
/// open, and never this process's child. Returns at once without waiting for the work; returns
/// false when the process could not be made. Call it only while this process runs one thread.
bool runDetachedWork(const std::function<void()>& work);

/// While one lives, SIGINT, SIGTERM and SIGHUP do not end this process at once: the first such
/// signal is noted, the program that `runSubprocess` runs (or is asked to start) then is ended
/// (SIGKILL, its process group with it when it has one of its own) and reported as interrupted,
/// and `interruption` tells the signal, so that the caller can stop and clean up. System calls
/// that the signal meets are restarted. When the scope ends after such a signal, the process
/// ends by that signal, as it would have. Scopes do not nest.
class InterruptibleScope {
 public:
  InterruptibleScope();
  ~InterruptibleScope();
  InterruptibleScope(const InterruptibleScope&) = delete;
  InterruptibleScope& operator=(const InterruptibleScope&) = delete;
};

/// The signal that asked this process to stop inside an `InterruptibleScope`, or 0.
int interruption();

/// The signal's name, as a shell names it ("SIGTERM").
std::string signalName(int signal);

/// The first executable regular file of that name in a folder that `PATH` names
/// ("/usr/bin:/bin" when unset). Empty and relative entries are skipped: a program is never
/// taken from the working directory, which a bundle's settings may have chosen.
std::optional<std::string> findProgramOnPath(std::string_view program);

}  // namespace platform
