#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "launch/class_path.h"
#include "launch/jvm_options.h"
#include "launch/runtime_selection.h"

namespace launch {

/// The entries in front of every command line: the executable, the class path option and the
/// six folder and library properties.
inline constexpr std::size_t kFixedEntryCount = 8;

/// Where the main class stands in the command line that `buildCommandLine` makes of `options`.
std::size_t mainClassIndex(const JvmOptions& options);

/// A copy of the text for the command line, kept for the rest of the process.
char* keptCopy(std::string_view text);

/// Builds the Java command line in its fixed order, expanding "$APP_ROOT" (and "$JVM_RUNTIME"
/// in the JVM options). Copied entries live for the rest of the process.
std::vector<char*> buildCommandLine(const char* executablePath, const std::string& bundlePath,
                                    const SelectedRuntime& runtime, const ClassPath& classPath,
                                    const JvmOptions& options,
                                    const std::vector<char*>& programArguments);

/// Traces the command line, counts the hand-off and calls JLI_Launch; returns its result.
int handOff(const SelectedRuntime& runtime, std::vector<char*>& commandLine);

}  // namespace launch
