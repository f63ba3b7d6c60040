#pragma once

#include <functional>

/// Work that the launch leaves for later, at the end of this process (work in a process of its
/// own that outlives this one: `runDetachedWork` in platform/subprocess.h).
namespace platform {

/// This process's id.
long processId();

/// Whether a process with that id is running (or has ended and not been reaped yet).
bool processExists(long pid);

/// Runs `work` when the process ends through `exit` (a return from main, or the Java runtime's
/// own exit), after whatever the runtime did before it; never when it is killed or crashes.
/// Works run in the order registered.
void runAtExit(std::function<void()> work);

}  // namespace platform
