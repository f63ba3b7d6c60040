#include "launch/startup_cache.h"

#include "base/strings.h"
#include "launch/class_path.h"
#include "launch/command_line.h"
#include "launch/info_keys.h"
#include "launch/startup_cache_files.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/user_folders.h"

namespace launch {
namespace {

std::string whyNoMechanism(const RuntimeCacheSupport& support) {
  if (!support.majorVersion) return "the runtime's version is unknown";
  std::string java = "Java " + std::to_string(*support.majorVersion);
  if (*support.majorVersion < 13) return java + " has no dynamic archive";
  if (*support.majorVersion < 25) return java + " has no base archive (lib/server/classes.jsa)";
  return java + " lacks bin/java or lib/jspawnhelper";
}

// Decides for a plan whose mechanism and name are known, from what the folder holds.
void chooseCacheAction(StartupCachePlan& plan) {
  std::string extension = extensionOf(plan.mechanism, false);
  if (auto cache = completeFileOf(plan.folder, plan.key, extension, plan.runtimeVersion)) {
    plan.action = StartupCachePlan::Action::Use;
    plan.file = *cache;
    plan.options = cacheUseOptions(plan.mechanism, plan.file);
    return;
  }
  if (std::optional<base::Date> failed = recentFailure(failureNotePathOf(plan))) {
    plan.refusal = "making it failed at " + platform::describeDate(*failed) +
                   " (a full disk?); a launch an hour later tries again";
    return;
  }
  if (plan.mechanism == StartupCacheMechanism::AotCache) {
    if (auto configuration = completeFileOf(
            plan.folder, plan.key, extensionOf(plan.mechanism, true), plan.runtimeVersion)) {
      plan.action = StartupCachePlan::Action::CreateInBackground;
      plan.file = *configuration;
      return;
    }
  }
  // Recording: the JVM writes into a file in memory, made when the plan is carried out.
  plan.action = StartupCachePlan::Action::Record;
  plan.file = plan.folder + "/" + plan.key;
  plan.options = cacheRecordOptions(plan.mechanism, memoryFilePath(kPlannedMemoryFile));
}

// The folder the JVM runs in, as the system names it: the one the launch changes to when it is
// there (the launch is in it by now; inspect plans from the caller's and changes to none), else
// the current one.
std::string runningFolder(const std::optional<std::string>& workingDirectory) {
  if (workingDirectory) {
    std::optional<std::string> resolved = platform::resolvedPath(*workingDirectory);
    if (resolved && platform::fileStatus(*resolved).isFolder()) return *resolved;
  }
  return platform::currentDirectory().value_or("");
}

// The files as the JVM finds them: a relative path in the folder it runs in, whichever folder
// the planning process is in.
class FilesFromFolder : public platform::FileSystem {
 public:
  explicit FilesFromFolder(std::string folder) : folder_(std::move(folder)) {}

  base::Result<std::vector<std::string>> contentsOfDirectory(
      const std::string& path) const override {
    return platform::contentsOfDirectory(placeOf(path));
  }
  platform::FileStatus fileStatus(const std::string& path) const override {
    return platform::fileStatus(placeOf(path));
  }
  bool isReadableFile(const std::string& path) const override {
    return platform::isReadableFile(placeOf(path));
  }
  std::optional<std::string> resolvedPath(const std::string& path) const override {
    return platform::resolvedPath(placeOf(path));
  }
  std::optional<std::string> readFilePrefix(const std::string& path,
                                            std::size_t limit) const override {
    return platform::readFilePrefix(placeOf(path), limit);
  }

 private:
  std::string placeOf(const std::string& path) const {
    return base::hasPrefix(path, "/") ? path : folder_ + "/" + path;
  }

  std::string folder_;
};

}  // namespace

// ---- The launch's choice --------------------------------------------------------------------

std::string lockPathOf(const StartupCachePlan& plan) {
  return plan.folder + "/" + lockFileName(plan.key);
}

// One note for the key, whichever step failed.
std::string failureNotePathOf(const StartupCachePlan& plan) {
  return plan.folder + "/" + failureNoteName(plan.key, extensionOf(plan.mechanism, false));
}

std::string memoryFilePath(int memory) {
  return "/proc/self/fd/" + (memory == kPlannedMemoryFile ? "<fd>" : std::to_string(memory));
}

StartupCacheMechanism chooseStartupCacheMechanism(const RuntimeCacheSupport& support) {
  if (!support.majorVersion || *support.majorVersion < 13) return StartupCacheMechanism::None;
  if (*support.majorVersion < 25) {
    return support.hasBaseArchive ? StartupCacheMechanism::DynamicArchive
                                  : StartupCacheMechanism::None;
  }
  return support.hasJavaTool && support.hasSpawnHelper ? StartupCacheMechanism::AotCache
                                                       : StartupCacheMechanism::None;
}

std::vector<std::string> cacheUseOptions(StartupCacheMechanism mechanism, const std::string& file) {
  switch (mechanism) {
    case StartupCacheMechanism::DynamicArchive:
      // Java 17 knows no "aot" log tag: naming it is fatal there.
      return {"-XX:SharedArchiveFile=" + file, "-Xlog:cds*=off"};
    case StartupCacheMechanism::AotCache:
      // Never with -Xshare:auto, which is fatal together with -XX:AOTCache.
      return {"-XX:AOTCache=" + file, "-Xlog:aot*=off", "-Xlog:cds*=off"};
    case StartupCacheMechanism::None:
      break;
  }
  return {};
}

std::vector<std::string> cacheRecordOptions(StartupCacheMechanism mechanism,
                                            const std::string& file) {
  switch (mechanism) {
    case StartupCacheMechanism::DynamicArchive:
      return {"-XX:ArchiveClassesAtExit=" + file, "-Xlog:cds*=off"};
    case StartupCacheMechanism::AotCache:
      // The recording JVM reports the file on its console output at exit, which no log setting
      // reaches; that output is turned off for this one launch.
      return {"-XX:AOTMode=record", "-XX:AOTConfiguration=" + file,   "-Xlog:aot*=off",
              "-Xlog:cds*=off",     "-XX:+UnlockDiagnosticVMOptions", "-XX:-DisplayVMOutput"};
    case StartupCacheMechanism::None:
      break;
  }
  return {};
}

std::optional<StartupCachePlan> planStartupCache(const CommandLine& line,
                                                 const StartupCacheContext& context) {
  const Bundle& bundle = context.bundle;
  if (!bundle.boolSetting(keys::JVMStartupCache)) return std::nullopt;
  // The options count only for the first JVM that this process starts.
  if (context.launchCount > 0) return std::nullopt;
  std::vector<std::string> commandLine = line.entries();
  std::size_t mainClassIndex = line.mainEntryIndex();
  StartupCachePlan plan;
  const ChosenRuntime& runtime = context.runtime;
  std::optional<RuntimeFacts> facts;
  if (runtime.home) facts = readRuntimeFacts(*runtime.home);
  if (!facts) {
    plan.refusal = "the runtime's release file gives no JAVA_VERSION";
    return plan;
  }
  plan.mechanism = chooseStartupCacheMechanism(facts->support);
  if (plan.mechanism == StartupCacheMechanism::None) {
    plan.refusal = whyNoMechanism(facts->support);
    return plan;
  }
  plan.runtimeVersion = facts->runtimeVersion;
  plan.javaTool = base::appendingPathComponent(*runtime.home, "bin/java");

  plan.jvmOptions.assign(commandLine.begin() + 1,
                         commandLine.begin() + static_cast<long>(mainClassIndex));
  plan.folder =
      startupCacheFolder(platform::cachesFolder(), bundle.stringSetting(keys::CFBundleIdentifier),
                         context.bundleName, context.executableName);
  // What earlier launches read of the jars: an unchanged jar is not opened again.
  JarMemo memo = JarMemo::read(jarMemoPath(plan.folder));
  const std::string& mainEntry = commandLine[mainClassIndex];
  std::string folder = runningFolder(context.workingDirectory);
  FilesFromFolder files(folder);
  const EnvironmentLookup environment = platform::environmentVariable;
  KeyReading reading{files, memo, environment, folder};
  StartupCacheKey key =
      startupCacheKey(plan.mechanism, runtime, *facts, plan.jvmOptions, mainEntry,
                      context.environmentChanges, context.launcherModuleOptions, reading);
  if (isMainModuleEntry(mainEntry)) plan.jvmOptions.push_back(mainEntry);
  if (!key.refusal.empty()) {
    plan.refusal = std::move(key.refusal);
    return plan;
  }
  plan.key = std::move(key.key);
  plan.jarMemo = memo.update();
  // A folder the JVM cannot write to is fatal for some of the options: then there are none.
  // One that is not there yet is made when the plan is carried out.
  if (platform::itemExists(plan.folder) && !platform::isWritableFolder(plan.folder)) {
    plan.refusal = "the folder '" + plan.folder + "' cannot be written";
    return plan;
  }
  chooseCacheAction(plan);
  return plan;
}

}  // namespace launch
