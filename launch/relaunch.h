#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "launch/handoff_plan.h"

namespace launch {

/// The relaunch marker's name: "SUBPROC" followed by argv[0] exactly as received.
std::string relaunchMarkerName(const char* argv0);

/// What the relaunch test leaves to the entry.
struct RelaunchResult {
  /// The exit status the process ends with: 1 when the exec failed, 0 when the running instance
  /// took the launch. Absent when this process takes the launch path: it is marked, or no marker
  /// can be named after its argv[0], or the command line with what the relaunch adds is over the
  /// system's limit.
  std::optional<int> status;
  /// The plan of a first image whose relaunch was over that limit: the launch in place takes it
  /// rather than searching for the runtime again.
  std::optional<HandoffPlan> plan;
};

/// The relaunch test, run on every entry of `main` right after the trace flag is set. A first
/// process replaces its own image with the executable's, marked and with LD_LIBRARY_PATH set
/// (the same process: it never returns then). The launch failure when the system cannot tell the
/// executable's own file, or the running instance cannot be told.
base::Result<RelaunchResult> relaunchIfFirstProcess(int argc, char** argv);

}  // namespace launch
