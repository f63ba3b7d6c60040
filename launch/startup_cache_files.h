#pragma once

#include <optional>
#include <string>

#include "base/date.h"
#include "launch/startup_cache_name.h"

/// The files of the start-up cache's startup folder and of the runtime: the runtime's facts read
/// from its home folder, what a file of the key must be to be handed to the JVM, and the files
/// the launcher writes and removes there.
namespace launch {

/// The runtime's facts, from its release file and its files; absent without a JAVA_VERSION.
std::optional<RuntimeFacts> readRuntimeFacts(const std::string& home);

/// The path of a complete file of the key and extension, if there is one.
std::optional<std::string> completeFileOf(const std::string& folder, const std::string& key,
                                          const std::string& extension,
                                          const RuntimeVersion& runtimeVersion);

/// The time of a failed attempt whose note is younger than the retry time.
std::optional<base::Date> recentFailure(const std::string& note);

/// An empty file whose modification time tells when making the key's file failed. Empty, so
/// that even a full disk takes it.
void noteFailure(const std::string& note);

/// Once a new cache is complete, every other file the launcher named in the folder goes, but the
/// temporary files of processes still running and the locks that a process holds.
void removeOtherFiles(const std::string& folder, const std::string& kept);

/// The JVM has finished with the temporary file: it becomes complete under the name that records
/// its size, when it is a file that names this runtime; otherwise it goes. Returns whether it
/// became complete.
bool completeFile(const std::string& folder, const std::string& temporary, const std::string& key,
                  const std::string& extension, const RuntimeVersion& runtimeVersion,
                  bool removeOthers);

}  // namespace launch
