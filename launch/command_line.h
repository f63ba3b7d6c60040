#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "launch/jvm_options.h"
#include "launch/placeholders.h"
#include "platform/runtime_library.h"

namespace launch {

/// The entries in front of every command line: the executable, the class path option and the
/// six folder and library properties.
inline constexpr std::size_t kFixedEntryCount = 8;

/// Where the main class stands in the command line that `buildCommandLine` makes of `options`.
std::size_t mainClassIndex(const JvmOptions& options);

/// Builds the Java command line in its fixed order (the user's options file and the crash report
/// option after the bundle's options and the preferences, before the main class), expanding
/// "$APP_ROOT" (and "$JVM_RUNTIME", standing for `inBundleRuntimeDirectory`, in the JVM options),
/// then the variables that `environment` tells, in the three lists; traces each JVM option.
std::vector<std::string> buildCommandLine(const std::string& executablePath,
                                          const std::string& bundlePath,
                                          const std::string& inBundleRuntimeDirectory,
                                          const std::string& classPathOption,
                                          const std::string& mainClass, const JvmOptions& options,
                                          const std::vector<std::string>& programArguments,
                                          const EnvironmentLookup& environment, bool trace);

/// Traces the command line, counts the hand-off and calls JLI_Launch with copies of the entries
/// that are kept for the rest of the process; returns its result.
int handOff(platform::JliLaunchFunction jliLaunch, const std::vector<std::string>& commandLine);

}  // namespace launch
