#pragma once

namespace launcher {

/// The process entry: the trace flag, the relaunch, the guarded launch and the failure report.
/// Returns the exit status. May be entered again while a hand-off to the runtime is in progress.
int runMain(int argc, char** argv);

}  // namespace launcher
