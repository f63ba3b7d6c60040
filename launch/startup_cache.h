#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launch/bundle.h"
#include "launch/runtime_choice.h"

/// The JVM's start-up cache, kept by the launcher when the bundle sets JVMStartupCache: an AOT
/// cache on Java 25 and later, a dynamic class-data archive on Java 13 to 24. The cache lies in
/// <caches>/<identifier or name>/startup/ under a name made from everything it depends on, and
/// only a complete file of this very runtime is ever handed to the JVM.
namespace launch {

enum class StartupCacheMechanism {
  None,
  DynamicArchive,  // -XX:ArchiveClassesAtExit, then -XX:SharedArchiveFile (Java 13 to 24)
  AotCache,        // -XX:AOTMode=record, the create step, then -XX:AOTCache (Java 25 and later)
};

/// What the choice looks at in the runtime's home folder.
struct RuntimeCacheSupport {
  std::optional<int> majorVersion;
  bool hasBaseArchive = false;  // lib/server/classes.jsa, without which a dump is fatal at start
  bool hasJavaTool = false;     // bin/java, which runs the AOT create step
  bool hasSpawnHelper = false;  // lib/jspawnhelper, which the JVM's own AOT creation needs
};

/// The mechanism for the runtime, or None when it has none that the launcher can keep safely.
StartupCacheMechanism chooseStartupCacheMechanism(const RuntimeCacheSupport& support);

/// The mechanism's name for trace lines.
const char* describeMechanism(StartupCacheMechanism mechanism);

/// Whether a JVM option chooses class sharing or an AOT setting itself (-Xshare,
/// SharedArchiveFile, ArchiveClassesAtExit, any -XX:AOT... option), or may hide one (an options
/// file), or names modules, whose paths the cache's name would not follow.
bool optionForbidsStartupCache(std::string_view option);

/// The same for the text of an options variable (JAVA_TOOL_OPTIONS, JDK_JAVA_OPTIONS).
bool optionsTextForbidsStartupCache(std::string_view text);

/// The options that make the JVM use the complete cache file, or record into a temporary one.
/// Both keep the JVM's cache messages off the application's output.
std::vector<std::string> cacheUseOptions(StartupCacheMechanism mechanism, const std::string& file);
std::vector<std::string> cacheRecordOptions(StartupCacheMechanism mechanism,
                                            const std::string& file);

/// The arguments of `bin/java` that make the AOT cache from a recorded configuration, with the
/// application's own JVM options so that the cache fits the JVM that will use it (-javaagent
/// included: its premain does not run there), but for those that open ports or write files
/// beside the running application (native agents, JMX, flight recordings, -Xlog).
std::vector<std::string> aotCreateArguments(const std::string& configuration,
                                            const std::string& cache,
                                            const std::vector<std::string>& jvmOptions);

/// The class path entries that the JVM options give (the last -Djava.class.path= wins).
std::vector<std::string> classPathEntries(const std::vector<std::string>& jvmOptions);

/// The files a jar's manifest Class-Path value names, resolved against the jar's folder (its
/// entries are relative URLs; "file:" ones are absolute, other schemes are left out).
std::vector<std::string> manifestClassPathFiles(std::string_view value,
                                                const std::string& jarFolder);

/// The jar of a -javaagent option, or the library of an -agentpath one.
std::optional<std::string> agentFile(std::string_view option);

/// A file name of the launcher's own in the startup folder: "<key>-<size>.<extension>" for a
/// complete file, "<key>-tmp<pid>.<extension>" while the process `pid` makes it,
/// "<key>-failed.<extension>" for the note of a failed attempt (its time tells when), and
/// "<key>.lock" (extension "lock") for the lock that the process making the key's files holds.
struct CacheFileName {
  std::string key;                    // 32 lower-case hexadecimal digits
  std::optional<std::uint64_t> size;  // a complete file's size
  std::optional<long> pid;            // the maker of a temporary one
  std::string extension;              // "jsa", "aot", "aotconf" or "lock"
  bool failed = false;                // the note of a failed attempt
};
std::optional<CacheFileName> parseCacheFileName(std::string_view name);
std::string completeCacheName(const std::string& key, std::uint64_t size,
                              const std::string& extension);
std::string temporaryCacheName(const std::string& key, long pid, const std::string& extension);
std::string failureNoteName(const std::string& key, const std::string& extension);
std::string lockFileName(const std::string& key);

/// The runtime's version as its release file gives it: JAVA_RUNTIME_VERSION, exact, where there
/// is one; a jlinked runtime's release file has only JAVA_VERSION ("17.0.15"), the start of it.
struct RuntimeVersion {
  std::string text;
  bool exact = false;
};

/// Whether the beginning of a cache file names the runtime's version, as the JVM writes it into
/// the files it makes ("... VM (17.0.15+6-Debian-1deb12u1) for linux-amd64 ..."): exactly, or
/// for a version known only as JAVA_VERSION, followed by its build ("(17.0.15+", "(17.0.15-").
bool headerNamesRuntime(std::string_view header, const RuntimeVersion& version);

/// The startup folder of a bundle: <caches>/<CFBundleIdentifier, else CFBundleName, else the
/// executable's name>/startup, each used only when it is a safe folder name.
std::string startupCacheFolder(const std::string& cachesFolder,
                               const std::optional<std::string>& identifier,
                               const std::optional<std::string>& name,
                               const std::string& executableName);

/// The launch's changes to its environment, as names and new values.
using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

/// What the start-up cache step looks at besides the command line.
struct StartupCacheContext {
  const platform::Bundle& bundle;
  const std::optional<std::string>& bundleName;  // CFBundleName
  const ChosenRuntime& runtime;
  const EnvironmentChanges& environmentChanges;  // made before the runtime starts
  const std::string& executableName;
  int launchCount = 0;  // the options count only for a process's first JVM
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
  std::vector<std::string> jvmOptions;  // the command line's options, for the AOT create step
  /// The options to insert after the command line's eight fixed entries (before JVMOptions).
  std::vector<std::string> options;
};

/// The step's plan for the command line, whose main class stands at `mainClassIndex` and ends
/// the JVM's options; absent without JVMStartupCache (or after the process's first hand-off).
/// Changes nothing.
std::optional<StartupCachePlan> planStartupCache(const std::vector<std::string>& commandLine,
                                                 std::size_t mainClassIndex,
                                                 const StartupCacheContext& context);

/// Carries the plan out: makes the startup folder, takes the key's lock and makes the file in
/// memory that the JVM records into, saved as the process exits (so that a full disk never
/// changes the application's output or status; a failed attempt is tried again an hour later),
/// or starts the AOT create step; traces the mechanism, the file and whether it is used or made.
/// Returns the options that go on the command line in place of the plan's: those of the file
/// in memory, or none when the cache cannot be made after all (another launch holds the lock).
std::vector<std::string> carryOutStartupCache(const StartupCachePlan& plan);

}  // namespace launch
