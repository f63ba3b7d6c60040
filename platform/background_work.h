#pragma once

#include <functional>

/// Work that the launch leaves for later: at the end of this process, or in a process of its own
/// that outlives it.
namespace platform {

/// This process's id.
long processId();

/// Whether a process with that id is running (or has ended and not been reaped yet).
bool processExists(long pid);

/// Runs `work` when the process ends through `exit` (a return from main, or the Java runtime's
/// own exit), after whatever the runtime did before it; never when it is killed or crashes.
/// Works run in the order registered.
void runAtExit(std::function<void()> work);

/// Runs `work` in a new process, detached from this one: in a session of its own, with its
/// standard streams on /dev/null and no other file of this process open, so that it holds no
/// terminal or pipe of the caller. Returns at once without waiting for the work; returns false
/// when the process could not be made. Call it only while this process runs a single thread.
bool runDetached(const std::function<void()>& work);

}  // namespace platform
