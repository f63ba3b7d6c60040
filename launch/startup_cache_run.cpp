#include "launch/startup_cache_run.h"

#include "base/strings.h"
#include "launch/process_state.h"
#include "launch/startup_cache_files.h"
#include "platform/background_work.h"
#include "platform/file_system.h"
#include "platform/file_writing.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/subprocess.h"

namespace launch {
namespace {

// Options of the application left out of the AOT create step, which runs beside the application:
// they would open its debugger or management port a second time, or write its logs and
// recordings over the application's own. None of them changes what the cache holds.
constexpr std::string_view kLeftOutOfCreateStep[] = {
    "-agentlib:",
    "-agentpath:",
    "-Xrun",
    "-Xdebug",
    "-Xlog",
    "-Xloggc",
    "-XX:StartFlightRecording",
    "-XX:FlightRecorderOptions",
    "-Dcom.sun.management.",
};

void traceRefusal(const std::string& refusal) {
  if (isDebugging) platform::nsLog("Startup cache: none, %@", refusal);
}

// The JVM has written what it recorded into the file in memory as it exited: saved on disk
// whole, under the name that records its size, or, when the disk takes no more, remembered as
// a failure. Nothing the JVM wrote ever depends on the disk, so a full one changes neither the
// application's output nor its status.
void saveRecording(const StartupCachePlan& plan, int memory, const std::string& extension,
                   bool removeOthers, int lock) {
  std::string recorded = memoryFilePath(memory);
  platform::FileStatus status = platform::fileStatus(recorded);
  std::optional<std::string> header = platform::readFilePrefix(recorded, kHeaderRead);
  if (status.exists() && status.size > 0 && header &&
      headerNamesRuntime(*header, plan.runtimeVersion)) {
    // A recorded configuration carries its digest in its name: the create step, which the JVM
    // would let crash on a file changed since, checks it first.
    std::optional<platform::FileDigest> digest;
    if (extension == extensionOf(StartupCacheMechanism::AotCache, true)) {
      digest = platform::fileDigest(recorded);
      if (!digest || digest->size != status.size) {
        platform::unlockFile(lock, lockPathOf(plan), true);
        return;
      }
    }
    std::string complete = digest ? completeCacheName(plan.key, status.size, extension, digest->hex)
                                  : completeCacheName(plan.key, status.size, extension);
    if (platform::replaceFileWithCopy(recorded, plan.folder + "/" + complete)) {
      if (removeOthers) removeOtherFiles(plan.folder, complete);
    } else {
      noteFailure(failureNotePathOf(plan));
    }
  }
  platform::unlockFile(lock, lockPathOf(plan), true);
}

// Whether the configuration is still the file that was recorded: its size and its digest are
// those its name carries. A file cut short or overwritten since (a full disk, a damaged one)
// would crash the create step's JVM.
bool isRecordedConfiguration(const std::string& configuration) {
  std::optional<CacheFileName> name = parseCacheFileName(base::lastPathComponent(configuration));
  if (!name || !name->size || !name->digest) return false;
  std::optional<platform::FileDigest> digest = platform::fileDigest(configuration);
  return digest && digest->size == *name->size && digest->hex == *name->digest;
}

// The JVM's crash report names the process with %p and takes %% for a %.
std::string errorFileIn(const std::string& folder) {
  return base::replacingOccurrences(folder, "%", "%%") + "/hs_err_pid%p.log";
}

// Runs the runtime's own tool on a complete configuration; its files go when it fails.
void createAotCache(const StartupCachePlan& plan, const std::string& configuration,
                    const std::vector<std::string>& jvmOptions) {
  if (!isRecordedConfiguration(configuration)) {
    // Recorded afresh by a later launch, after the retry time.
    platform::removeItem(configuration);
    noteFailure(failureNotePathOf(plan));
    return;
  }
  std::string temporary = temporaryCacheName(plan.key, platform::processId(), "aot");
  std::string path = plan.folder + "/" + temporary;
  // bin/java would add these options of its own to the application's.
  platform::unsetEnvironmentVariable("JDK_JAVA_OPTIONS");
  platform::SubprocessResult run = platform::runSubprocess(
      plan.javaTool, aotCreateArguments(configuration, path, jvmOptions, errorFileIn(plan.folder)));
  if (run.exitStatus == 0 &&
      completeFile(plan.folder, temporary, plan.key, "aot", plan.runtimeVersion, true)) {
    return;
  }
  // A configuration that cannot make a cache is recorded afresh by a later launch, after the
  // retry time.
  platform::removeItem(path);
  platform::removeItem(configuration);
  noteFailure(failureNotePathOf(plan));
}

// The AOT cache is made by the runtime's own tool in a detached process, which holds the key's
// lock while this launch runs without it; the next launch finds it complete.
void startAotCreation(const StartupCachePlan& plan, const std::string& configuration,
                      const std::vector<std::string>& jvmOptions) {
  platform::runDetachedWork([plan, configuration, jvmOptions] {
    std::optional<int> lock = platform::lockFile(lockPathOf(plan));
    if (!lock) return;  // another launch's create step took it first
    if (!completeFileOf(plan.folder, plan.key, "aot", plan.runtimeVersion) &&
        platform::fileStatus(configuration).exists()) {
      createAotCache(plan, configuration, jvmOptions);
    }
    platform::unlockFile(*lock, lockPathOf(plan), true);
  });
}

std::vector<std::string> useCache(const StartupCachePlan& plan, const std::string& file) {
  if (isDebugging) {
    platform::nsLog("Startup cache: %@, using '%@'", std::string(describeMechanism(plan.mechanism)),
                    file);
  }
  return cacheUseOptions(plan.mechanism, file);
}

// Carries out a plan that makes the cache or its configuration, once the key's lock is held;
// returns the options to insert.
std::vector<std::string> makeCache(const StartupCachePlan& plan, int lock) {
  std::string mechanism = describeMechanism(plan.mechanism);
  bool aot = plan.mechanism == StartupCacheMechanism::AotCache;
  // The launch that held the lock may have completed it a moment ago.
  if (auto cache = completeFileOf(plan.folder, plan.key, extensionOf(plan.mechanism, false),
                                  plan.runtimeVersion)) {
    platform::unlockFile(lock, lockPathOf(plan), true);
    return useCache(plan, *cache);
  }
  if (plan.action == StartupCachePlan::Action::CreateInBackground) {
    platform::unlockFile(lock, lockPathOf(plan), true);
    if (isDebugging) {
      platform::nsLog(
          "Startup cache: %@, creating it in the background from '%@'; this launch "
          "runs without it",
          mechanism, plan.file);
    }
    startAotCreation(plan, plan.file, plan.jvmOptions);
    return {};
  }

  // Recording: the JVM writes into a file in memory as it exits, and the launcher's exit work,
  // which runs after the JVM's, saves it. A launch that is killed or crashes leaves nothing.
  int memory = platform::createMemoryFile("startup-cache");
  if (memory < 0) {
    platform::unlockFile(lock, lockPathOf(plan), true);
    traceRefusal("no file in memory can be made for the JVM to write");
    return {};
  }
  std::string recordExtension = extensionOf(plan.mechanism, true);
  if (isDebugging && aot) {
    platform::nsLog(
        "Startup cache: %@, recording '%@' as the JVM exits; a later launch creates "
        "the cache",
        mechanism, plan.file);
  } else if (isDebugging) {
    platform::nsLog("Startup cache: %@, creating '%@' as the JVM exits", mechanism, plan.file);
  }
  bool removeOthers = !aot;
  platform::runAtExit([plan, memory, recordExtension, removeOthers, lock] {
    saveRecording(plan, memory, recordExtension, removeOthers, lock);
  });
  return cacheRecordOptions(plan.mechanism, memoryFilePath(memory));
}

}  // namespace

std::vector<std::string> aotCreateArguments(const std::string& configuration,
                                            const std::string& cache,
                                            const std::vector<std::string>& jvmOptions,
                                            const std::string& errorFile) {
  std::vector<std::string> arguments = {
      "-XX:AOTMode=create", "-XX:AOTConfiguration=" + configuration, "-XX:AOTCache=" + cache,
      "-Xlog:aot*=off", "-Xlog:cds*=off"};
  for (const std::string& option : jvmOptions) {
    bool leftOut = false;
    for (std::string_view prefix : kLeftOutOfCreateStep) {
      leftOut = leftOut || base::hasPrefix(option, prefix);
    }
    if (!leftOut) arguments.push_back(option);
  }
  // Last, so that it wins over the application's own: the step's crash report goes beside its
  // failure note, never into the application's working folder.
  arguments.push_back("-XX:ErrorFile=" + errorFile);
  return arguments;
}

std::vector<std::string> carryOutStartupCache(const StartupCachePlan& plan) {
  if (plan.action == StartupCachePlan::Action::None) {
    traceRefusal(plan.refusal);
    return {};
  }
  platform::createDirectory(plan.folder);
  if (!platform::isWritableFolder(plan.folder)) {
    traceRefusal("the folder '" + plan.folder + "' cannot be written");
    return {};
  }
  // The memo only spares later launches work: a memo that cannot be written changes nothing.
  if (plan.jarMemo) platform::replaceFileWithContents(jarMemoPath(plan.folder), *plan.jarMemo);
  if (plan.action == StartupCachePlan::Action::Use) return useCache(plan, plan.file);
  // The lock, not a process id in a file name: a process that ended holds none, whatever
  // process has its id now.
  std::optional<int> lock = platform::lockFile(lockPathOf(plan));
  if (!lock) {
    traceRefusal(plan.action == StartupCachePlan::Action::Record &&
                         plan.mechanism == StartupCacheMechanism::AotCache
                     ? "another launch is recording it"
                     : "another launch is creating it");
    return {};
  }
  return makeCache(plan, *lock);
}

}  // namespace launch
