#pragma once

#include <optional>
#include <string>
#include <vector>

#include "launch/startup_cache.h"

/// Carrying out the start-up cache step's plan: the key's lock, the recording into a file in
/// memory saved as the process exits, the AOT create step in the background.
namespace launch {

/// The arguments of `bin/java` that make the AOT cache from a recorded configuration, with the
/// application's own JVM options so that the cache fits the JVM that will use it (-javaagent
/// included: its premain does not run there), but for those that open ports or write files
/// beside the running application (native agents, JMX, flight recordings, -Xlog); the step's
/// own crash report goes to `errorFile` (-XX:ErrorFile, with the JVM's %p).
std::vector<std::string> aotCreateArguments(const std::string& configuration,
                                            const std::string& cache,
                                            const std::vector<std::string>& jvmOptions,
                                            const std::string& errorFile);

/// Carries the plan out: makes the startup folder, takes the key's lock and makes the file in
/// memory that the JVM records into, saved as the process exits (so that a full disk never
/// changes the application's output or status; a failed attempt is tried again an hour later),
/// or starts the AOT create step; traces the mechanism, the file and whether it is used or made.
/// Returns the options that go on the command line in place of the plan's: those of the file
/// in memory, or none when the cache cannot be made after all (another launch holds the lock).
std::vector<std::string> carryOutStartupCache(const StartupCachePlan& plan);

}  // namespace launch
