#pragma once

#include <functional>

namespace launcher {

/// Runs one guarded part of the entry (the relaunch, or the launch). A failure that leaves it,
/// the exception (base::Exception) or any other C++ exception (out of memory, say), is reported as
/// a launch failure by its reason: "Fatal Error: ..." while tracing, the critical alert otherwise.
/// Returns 1 then, else 0.
int runGuarded(const std::function<void()>& part);

/// The process entry: the trace flag, the relaunch, the guarded launch and the failure report.
/// Returns the exit status: what the runtime's JLI_Launch returned, 0 after the privileged
/// restart was started, 1 after a launch failure. May be entered again while a hand-off to the
/// runtime is in progress.
int runMain(int argc, char** argv);

}  // namespace launcher
