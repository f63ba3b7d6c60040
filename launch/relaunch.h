#pragma once

#include <optional>
#include <string>

namespace launch {

/// The relaunch marker's name: "SUBPROC" followed by argv[0] exactly as received.
std::string relaunchMarkerName(const char* argv0);

/// The relaunch test, run on every entry of `main` right after the trace flag is set. A first
/// process replaces its own image with the executable's, marked and with LD_LIBRARY_PATH set
/// (the same process: it never returns then). Returns 1 when that exec failed, or nothing when
/// this process takes the launch path: it is marked, or no marker can be named after its
/// argv[0], or the command line with what the relaunch adds is over the system's limit.
std::optional<int> relaunchIfFirstProcess(int argc, char** argv);

}  // namespace launch
