#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/subprocess.h"

/// The companion tool: one verb per unit (create, inspect, desktop, package, publish), all over the
/// launcher's own core library. Each verb takes the arguments after its name and returns the exit
/// status: 0 done, 1 failed (one message naming the input), 2 a usage error.
namespace appbundle {

using Arguments = std::vector<std::string>;

int runCreate(const Arguments& arguments);
int runInspect(const Arguments& arguments);
int runDesktop(const Arguments& arguments);
int runPackage(const Arguments& arguments);
int runPublish(const Arguments& arguments);

/// How long a program that the tool runs (jdeps, jlink, update-desktop-database) may take before
/// it is stopped.
inline constexpr std::chrono::minutes kHelperTimeLimit{10};

/// Runs a program for the tool, its input on /dev/null and its output and errors captured when
/// `capture` (inherited otherwise): in a process group of its own, which is ended when the time
/// limit passes or the tool is interrupted (inside a `platform::InterruptibleScope`).
platform::SubprocessResult runHelper(const std::string& path,
                                     const std::vector<std::string>& arguments, bool capture);

/// Whether the program called `name` ran to its end; the failure says why not, as a message
/// ("jlink did not finish within 10 minutes and was stopped"), of the kind Interrupted when the
/// tool was interrupted.
base::Result<void> helperRan(const std::string& name, const platform::SubprocessResult& run);

/// The program's own words about a run that failed, for a message: its error output, else its
/// output, else how it ended ("exit status 2", "ended by SIGSEGV").
std::string helperMessage(const platform::SubprocessResult& run);

/// Raises the exception when the tool was interrupted ("interrupted by SIGTERM"), so
/// that what it was making is removed before it ends.
void stopIfInterrupted();

/// The bundle folder an argument names, made absolute and without a trailing "/"; absent when
/// it names no folder.
std::optional<std::string> bundleFolderPath(const std::string& argument);

/// The destination folder of a verb, made with its missing parents when it is not there yet, and
/// removed again (the folders made, not the ones that were there) unless kept.
class MadeDestination {
 public:
  MadeDestination(const std::string& folder, bool missing);
  ~MadeDestination();
  MadeDestination(const MadeDestination&) = delete;
  MadeDestination& operator=(const MadeDestination&) = delete;
  void keep() { first_.reset(); }

 private:
  std::optional<std::string> first_;
};

/// The whole command line: the verb, then its arguments.
int runTool(int argc, char** argv);

}  // namespace appbundle
