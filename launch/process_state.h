#pragma once

#include <cstdint>

/// The few process-wide variables that the entry and the launch share. Plain variables without a
/// lock: the first entry does not touch them while its hand-off to the runtime is in progress.
namespace launch {

/// The trace flag: trace lines are written only while it is set.
extern bool isDebugging;

/// The number of hand-offs to the runtime begun in this process.
extern std::int32_t launchCount;

/// The program arguments after the program path, recorded by the first entry of `main`.
extern std::int32_t progargc;
extern char** progargv;

/// Whether the relaunch marker was present when `main` was last entered.
extern bool isSubprocess;

}  // namespace launch
