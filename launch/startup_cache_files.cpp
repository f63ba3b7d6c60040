#include "launch/startup_cache_files.h"

#include <chrono>

#include "base/strings.h"
#include "discovery/major_version.h"
#include "discovery/release_file.h"
#include "platform/background_work.h"
#include "platform/file_system.h"

namespace launch {
namespace {

// After an attempt at making a key's file failed (a full disk, say), launches run without the
// cache for this long before one tries again.
constexpr std::int64_t kRetryAfterSeconds = 3600;

// A complete file of the key: its size is the one its name records and it names this runtime.
bool isCompleteFile(const std::string& path, const CacheFileName& name,
                    const RuntimeVersion& runtimeVersion) {
  platform::FileStatus status = platform::fileStatus(path);
  if (!status.isRegularFile() || !name.size || status.size != *name.size) return false;
  std::optional<std::string> header = platform::readFilePrefix(path, kHeaderRead);
  return header && headerNamesRuntime(*header, runtimeVersion);
}

std::int64_t secondsSinceEpoch() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

}  // namespace

std::optional<RuntimeFacts> readRuntimeFacts(const std::string& home) {
  platform::FileSystem files;
  std::optional<discovery::ReleaseEntries> release = discovery::readReleaseFile(files, home);
  if (!release) return std::nullopt;
  std::optional<std::string> version = discovery::releaseValue(*release, "JAVA_VERSION");
  std::optional<std::string> runtimeVersion =
      discovery::releaseValue(*release, "JAVA_RUNTIME_VERSION");
  if (!version || version->empty()) return std::nullopt;
  auto isFile = [&](const char* relative) {
    return platform::fileStatus(base::appendingPathComponent(home, relative)).isRegularFile();
  };
  RuntimeFacts facts;
  int major = discovery::extractMajorVersion(version);
  if (major > 0) facts.support.majorVersion = major;
  facts.support.hasBaseArchive = isFile("lib/server/classes.jsa");
  facts.support.hasJavaTool = isFile("bin/java");
  facts.support.hasSpawnHelper = isFile("lib/jspawnhelper");
  facts.runtimeVersion = runtimeVersion && !runtimeVersion->empty()
                             ? RuntimeVersion{*runtimeVersion, true}
                             : RuntimeVersion{*version, false};
  // A jlinked runtime's release file tells little, so its VM itself is part of the name too.
  facts.virtualMachine =
      platform::fileStatus(base::appendingPathComponent(home, "lib/server/libjvm.so"));
  facts.release = platform::fileStatus(base::appendingPathComponent(home, "release"));
  return facts;
}

// The path of a complete file of the key and extension, if there is one.
std::optional<std::string> completeFileOf(const std::string& folder, const std::string& key,
                                          const std::string& extension,
                                          const RuntimeVersion& runtimeVersion) {
  for (const std::string& entry :
       platform::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
    std::optional<CacheFileName> name = parseCacheFileName(entry);
    if (!name || name->key != key || name->extension != extension || !name->size) continue;
    std::string path = folder + "/" + entry;
    if (isCompleteFile(path, *name, runtimeVersion)) return path;
  }
  return std::nullopt;
}

// The time of a failed attempt whose note is younger than the retry time.
std::optional<base::Date> recentFailure(const std::string& note) {
  platform::FileStatus status = platform::fileStatus(note);
  if (!status.exists()) return std::nullopt;
  std::int64_t age = secondsSinceEpoch() - status.modified.seconds;
  if (age < 0 || age >= kRetryAfterSeconds) return std::nullopt;
  return status.modified;
}

// An empty file whose modification time tells when making the key's file failed. Empty, so
// that even a full disk takes it.
void noteFailure(const std::string& note) {
  platform::removeItem(note);
  platform::createEmptyFile(note);
}

// Once a new cache is complete, every other file the launcher named in the folder goes, but the
// temporary files of processes still running and the locks that a process holds.
void removeOtherFiles(const std::string& folder, const std::string& kept) {
  for (const std::string& entry :
       platform::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
    std::optional<CacheFileName> name = parseCacheFileName(entry);
    if (!name || entry == kept) continue;
    std::string path = folder + "/" + entry;
    if (name->extension == "lock") {
      if (std::optional<int> lock = platform::lockFile(path))
        platform::unlockFile(*lock, path, true);
      continue;
    }
    if (name->pid && *name->pid != platform::processId() && platform::processExists(*name->pid)) {
      continue;
    }
    platform::removeItem(path);
  }
}

// The JVM has finished with the temporary file: it becomes complete under the name that records
// its size, when it is a file that names this runtime; otherwise it goes. Returns whether it
// became complete.
bool completeFile(const std::string& folder, const std::string& temporary, const std::string& key,
                  const std::string& extension, const RuntimeVersion& runtimeVersion,
                  bool removeOthers) {
  std::string path = folder + "/" + temporary;
  platform::FileStatus status = platform::fileStatus(path);
  std::optional<std::string> header = platform::readFilePrefix(path, kHeaderRead);
  if (!status.isRegularFile() || status.size == 0 || !header ||
      !headerNamesRuntime(*header, runtimeVersion)) {
    platform::removeItem(path);
    return false;
  }
  std::string complete = completeCacheName(key, status.size, extension);
  if (!platform::renameFile(path, folder + "/" + complete)) {
    platform::removeItem(path);
    return false;
  }
  if (removeOthers) removeOtherFiles(folder, complete);
  return true;
}

}  // namespace launch
