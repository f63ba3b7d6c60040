#pragma once

#include <optional>
#include <string>

#include "discovery/runtime_system.h"
#include "launch/bundle.h"

namespace launcher {

/// The relaunch marker's name: "SUBPROC" followed by argv[0] exactly as received.
std::string relaunchMarkerName(const char* argv0);

/// The runtime library folder for LD_LIBRARY_PATH: the in-bundle runtime's or the one the search
/// finds, with "/jre/lib/jli/libjli.dylib" replaced by "/jre/lib/"; absent when none is found.
std::optional<std::string> findRTLib(const launch::Bundle& bundle,
                                     const discovery::RuntimeSystem& runtimes, bool exact);

/// Whether the folder may go into LD_LIBRARY_PATH: absolute, and without ":", which would split
/// it into several folders, one of them relative.
bool isSafeLibraryFolder(const std::optional<std::string>& folder);

/// The relaunch test, run on every entry of `main` right after the trace flag is set. A first
/// process replaces its own image with the executable's, marked and with LD_LIBRARY_PATH set
/// (the same process: it never returns then). Returns 1 when that exec failed, or nothing when
/// this process takes the launch path: it is marked, or no marker can be named after its
/// argv[0], or the command line with what the relaunch adds is over the system's limit.
std::optional<int> relaunchIfFirstProcess(int argc, char** argv);

}  // namespace launcher
