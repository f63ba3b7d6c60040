#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launch/jar_memo.h"
#include "launch/placeholders.h"
#include "launch/runtime_choice.h"
#include "platform/file_system.h"

/// The start-up cache's name: the key made from everything the cache depends on, and the file
/// names that carry it. Nothing here reads or writes a file but through what it is handed
/// (launch/startup_cache_files.h holds the side that does).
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

/// The mechanism's name for trace lines.
const char* describeMechanism(StartupCacheMechanism mechanism);

/// Whether a JVM option chooses class sharing or an AOT setting itself (-Xshare,
/// SharedArchiveFile, ArchiveClassesAtExit, any -XX:AOT... option), or may hide one (an options
/// file), or names modules, whose paths the cache's name would not follow.
bool optionForbidsStartupCache(std::string_view option);

/// The same for the text of an options variable (JAVA_TOOL_OPTIONS, JDK_JAVA_OPTIONS).
bool optionsTextForbidsStartupCache(std::string_view text);

/// The class path entries that the JVM options give (the last -Djava.class.path= wins).
std::vector<std::string> classPathEntries(const std::vector<std::string>& jvmOptions);

/// The files a jar's manifest Class-Path value names, resolved against the jar's folder (its
/// entries are relative URLs; "file:" ones are absolute, other schemes are left out).
std::vector<std::string> manifestClassPathFiles(std::string_view value,
                                                const std::string& jarFolder);

/// The jar of a -javaagent option, or the library of an -agentpath one.
std::optional<std::string> agentFile(std::string_view option);

/// A file name of the launcher's own in the startup folder: "<key>-<size>.<extension>" for a
/// complete file ("<key>-<size>-<digest>.aotconf" for a recorded AOT configuration, whose
/// bytes' digest the AOT create step checks before it trusts them), "<key>-tmp<pid>.<extension>"
/// while the process `pid` makes it,
/// "<key>-failed.<extension>" for the note of a failed attempt (its time tells when), and
/// "<key>.lock" (extension "lock") for the lock that the process making the key's files holds.
struct CacheFileName {
  std::string key;                    // 32 lower-case hexadecimal digits
  std::optional<std::uint64_t> size;  // a complete file's size
  std::optional<long> pid;            // the maker of a temporary one
  std::string extension;              // "jsa", "aot", "aotconf" or "lock"
  bool failed = false;                // the note of a failed attempt
  std::optional<std::string> digest;  // a recorded configuration's digest (32 hex digits)
};
std::optional<CacheFileName> parseCacheFileName(std::string_view name);
std::string completeCacheName(const std::string& key, std::uint64_t size,
                              const std::string& extension, const std::string& digest);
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

/// The JVM writes its identification into the first kilobytes of every file it makes.
inline constexpr std::size_t kHeaderRead = 4096;

/// What the launcher reads of the runtime's home folder for the cache.
struct RuntimeFacts {
  RuntimeCacheSupport support;
  RuntimeVersion runtimeVersion;
  platform::FileStatus release;
  platform::FileStatus virtualMachine;
};

/// The extension of the mechanism's cache file, or of its recorded configuration.
std::string extensionOf(StartupCacheMechanism mechanism, bool configuration);

/// All that the key reads beyond its arguments, and nothing else: the files of the class path,
/// the module path and the agents through `files`, the jars' manifests through `memo`, the
/// options variables through `environment` (before the launch's own changes), and the working
/// directory from which relative paths are found.
struct KeyReading {
  const platform::FileSystem& files;
  JarMemo& memo;
  const EnvironmentLookup& environment;
  std::string workingDirectory;
};

/// The cache's key for a launch: the digest of everything the cache depends on (the runtime, the
/// JVM options, the main class, the options variables as the JVM will find them, the files of the
/// class path, the module path and the agents), or, in `refusal`, why there can be no cache. The
/// last `launcherModuleOptions` options are the launch's own module path option, whose files the
/// name follows; a module path anywhere else refuses the cache.
struct StartupCacheKey {
  std::string key;
  std::string refusal;
};
StartupCacheKey startupCacheKey(StartupCacheMechanism mechanism, const ChosenRuntime& runtime,
                                const RuntimeFacts& facts,
                                const std::vector<std::string>& jvmOptions,
                                const std::string& mainClass, const EnvironmentChanges& changes,
                                std::size_t launcherModuleOptions, const KeyReading& reading);

}  // namespace launch
