#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launch/bundle.h"
#include "launch/command_line.h"
#include "launch/runtime_choice.h"
#include "launch/startup_cache_name.h"

/// The JVM's start-up cache, kept by the launcher when the bundle sets JVMStartupCache: an AOT
/// cache on Java 25 and later, a dynamic class-data archive on Java 13 to 24. The cache lies in
/// <caches>/<identifier or name>/startup/ under a name made from everything it depends on, and
/// only a complete file of this very runtime is ever handed to the JVM.
namespace launch {

/// The mechanism for the runtime, or None when it has none that the launcher can keep safely.
StartupCacheMechanism chooseStartupCacheMechanism(const RuntimeCacheSupport& support);

/// The options that make the JVM use the complete cache file, or record into a temporary one.
/// Both keep the JVM's cache messages off the application's output.
std::vector<std::string> cacheUseOptions(StartupCacheMechanism mechanism, const std::string& file);
std::vector<std::string> cacheRecordOptions(StartupCacheMechanism mechanism,
                                            const std::string& file);

/// What the start-up cache step looks at besides the command line.
struct StartupCacheContext {
  const Bundle& bundle;
  const std::optional<std::string>& bundleName;  // CFBundleName
  const ChosenRuntime& runtime;
  const EnvironmentChanges& environmentChanges;  // made before the runtime starts
  const std::string& executableName;
  /// The folder the launch changes to before the runtime starts; absent when it stays where it
  /// is. The cache's name follows the folder the JVM runs in.
  const std::optional<std::string>& workingDirectory;
  int launchCount = 0;  // the options count only for a process's first JVM
  /// How many of the options right before the main entry are the launch's own module path
  /// option (JVMModulePath), whose files the cache's name follows.
  std::size_t launcherModuleOptions = 0;
};

/// What the start-up cache step does for one launch, decided from what the startup folder holds.
struct StartupCachePlan {
  enum class Action {
    None,                // no cache: `refusal` says why
    Use,                 // the complete cache `file`
    Record,              // record into a file in memory, saved as `file`'s cache when the
                         // process ends
    CreateInBackground,  // make the AOT cache from the configuration `file`; run without it
  };
  Action action = Action::None;
  std::string refusal;
  StartupCacheMechanism mechanism = StartupCacheMechanism::None;
  std::string folder;
  std::string key;
  std::string file;
  RuntimeVersion runtimeVersion;
  std::string javaTool;
  /// The command line's options, for the AOT create step; the main module's entry last, as the
  /// step needs it to find the same modules.
  std::vector<std::string> jvmOptions;
  /// The options to insert after the command line's eight fixed entries (before JVMOptions).
  std::vector<std::string> options;
  /// The jars' memo to write into the folder (jarMemoPath): absent when it already holds what
  /// this launch found.
  std::optional<std::string> jarMemo;
};

/// The step's plan for the command line, whose main entry ends the JVM's options; absent without
/// JVMStartupCache (or after the process's first hand-off). Changes nothing.
std::optional<StartupCachePlan> planStartupCache(const CommandLine& commandLine,
                                                 const StartupCacheContext& context);

/// The key's lock, and its one note of a failed attempt, whichever step failed.
std::string lockPathOf(const StartupCachePlan& plan);
std::string failureNotePathOf(const StartupCachePlan& plan);

/// The descriptor of a file in memory that a plan names before it is made: shown as "<fd>".
inline constexpr int kPlannedMemoryFile = -1;

/// The path through which the JVM reaches a file in memory.
std::string memoryFilePath(int memory);

}  // namespace launch
