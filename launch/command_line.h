#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "launch/jvm_options.h"
#include "launch/placeholders.h"
#include "platform/runtime_library.h"

namespace launch {

/// The entries in front of every command line: the executable, the class path option and the
/// six folder and library properties.
inline constexpr std::size_t kFixedEntryCount = 8;

/// The Java command line as the launch plans it, each part apart; `entries` turns it into the
/// strings handed to JLI_Launch, once.
struct CommandLine {
  std::string executable;  // argv[0]
  /// The class path's entries as the launch made them; "-Djava.class.path=" joins them with ":".
  std::vector<std::string> classPath;
  /// java.library.path and the five folder and sandbox properties.
  std::vector<std::string> properties;
  /// The start-up cache's options as planned, after the fixed entries; carrying the cache out
  /// may give others (`entries` takes those).
  std::vector<std::string> cacheOptions;
  /// The JVM options, expanded: JVMOptions, the default options, the user's options file, the
  /// crash report option.
  std::vector<std::string> options;
  /// JVMModulePath's entries, expanded; "--module-path=" joins them with ":" right before the
  /// main entry, and stands there only when there are some.
  std::vector<std::string> modulePath;
  std::string mainEntry;                      // the main class, or "--module=<module>[/<class>]"
  std::vector<std::string> jvmArguments;      // JVMArguments, expanded
  std::vector<std::string> programArguments;  // those kept, or the bundle's defaults

  std::string classPathOption() const;
  std::optional<std::string> modulePathOption() const;
  /// Where the main entry stands in the strings without start-up cache options.
  std::size_t mainEntryIndex() const;
  /// The strings, with the start-up cache's options `withCache` right after the fixed entries.
  std::vector<std::string> entries(const std::vector<std::string>& withCache = {}) const;
};

/// Builds the Java command line in its fixed order (the user's options file and the crash report
/// option after the bundle's options and the preferences, the module path right before the main
/// entry), expanding "$APP_ROOT" (and "$JVM_RUNTIME", standing for `inBundleRuntimeDirectory`,
/// in the JVM options), then the variables that `environment` tells, in the three lists; traces
/// each JVM option.
CommandLine buildCommandLine(const std::string& executablePath, const std::string& bundlePath,
                             const std::string& inBundleRuntimeDirectory,
                             std::vector<std::string> classPath,
                             std::vector<std::string> modulePath, std::string mainEntry,
                             const JvmOptions& options, std::vector<std::string> programArguments,
                             const EnvironmentLookup& environment, bool trace);

/// Traces the command line, counts the hand-off and calls JLI_Launch with copies of the entries
/// that are kept for the rest of the process; returns its result.
int handOff(platform::JliLaunchFunction jliLaunch, const std::vector<std::string>& commandLine);

}  // namespace launch
