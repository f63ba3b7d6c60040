/*
 * Plans and carries out the caching of the application's jar in the user's caches folder. Planning
 * only reads: it works out the paths, whether the jar may be used, and both modification dates.
 * Carrying out relies on that plan alone and does not look at the files' dates again, so its
 * checks have to run in the order name, readability, dates.
 */
#include "launch/jar_cache.h"

#include "base/strings.h"
#include "launch/info_keys.h"
#include "launch/process_state.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/user_folders.h"

namespace launch {
bool isSafeCacheName(const std::optional<std::string>& name) {
  return name && base::isPlainFileName(*name);
}

std::string cachedJarName(const std::optional<std::string>& bundleName,
                          const std::string& executableName) {
  // The name is dereferenced only once it has been found present and usable: "MyApp" gives
  // "MyApp.jar", while "../x" falls back to the executable's name.
  return (isSafeCacheName(bundleName) ? *bundleName : executableName) + ".jar";
}

std::optional<JarCachePlan> planApplicationJarCache(const Bundle& bundle,
                                                    const std::optional<std::string>& bundleName,
                                                    const std::string& javaDirectory,
                                                    const std::string& executableName) {
  std::optional<std::string> jarName = bundle.stringSetting(keys::JVMApplicationBundle);
  if (!jarName) return std::nullopt;
  JarCachePlan plan;
  plan.jarName = *jarName;
  plan.applicationJar = javaDirectory + "/" + *jarName;
  plan.cachesFolder = platform::cachesFolder();
  plan.cacheFolder = plan.cachesFolder + "/Brevanta/Research";
  plan.cachedJar = plan.cacheFolder + "/" + cachedJarName(bundleName, executableName);
  plan.plainName = base::isPlainFileName(*jarName);
  // The name check comes first and short-circuits, so a setting such as "../other.jar" is not even
  // looked up on disk.
  plan.readable = plan.plainName && platform::isReadableFile(plan.applicationJar);
  // The dates stay absent for a jar that cannot be used. With no destination date copies() answers
  // true, so it means something only when `readable` is set.
  if (plan.readable) {
    plan.sourceDate = platform::modificationDate(plan.applicationJar);
    plan.destinationDate = platform::modificationDate(plan.cachedJar);
  }
  return plan;
}

void carryOutJarCache(const JarCachePlan& plan) {
  if (isDebugging) {
    platform::nsLog("Application Bundle is %@\n", plan.applicationJar);
    platform::nsLog("Cache Path is %@\n", plan.cachesFolder);
  }
  // This message does not depend on the debugging flag, since a wrong setting has to be noticed in
  // an ordinary launch. Here `readable` is false too, so this test must come before the next one.
  if (!plan.plainName) {
    platform::nsLog(
        "JVMApplicationBundle %@ is not the file name of a jar in the Java directory (a name such "
        "as app.jar, without \"/\"); no copy is cached",
        plan.jarName);
    return;
  }
  // Must precede the copies() test, which would ask for a copy here because no dates were taken.
  if (!plan.readable) {
    if (isDebugging) platform::nsLog("Cannot Read %@\n", plan.applicationJar);
    return;
  }
  if (isDebugging) platform::nsLog("Create directory %@\n", plan.cacheFolder);
  platform::createDirectory(plan.cacheFolder);

  const std::string& applicationJar = plan.applicationJar;
  const std::string& cachedJar = plan.cachedJar;
  // Keeps an absent date absent, so that the trace can be written when there is no cached copy
  // yet.
  auto describe = [](const std::optional<base::Date>& date) -> std::optional<std::string> {
    if (!date) return std::nullopt;
    return platform::describeDate(*date);
  };
  // Equal dates count as up to date: only a strictly newer source, or a missing copy, goes on to
  // the copying below.
  if (!plan.copies()) {
    if (isDebugging) {
      platform::nsLog("Cache file is newer or same date  %@ vs. %@", describe(plan.sourceDate),
                      describe(plan.destinationDate));
    }
    return;
  }
  if (isDebugging) {
    platform::nsLog("File dates %@ vs. %@", describe(plan.sourceDate),
                    describe(plan.destinationDate));
    platform::nsLog("Copy %@ to cache: %@\n", applicationJar, cachedJar);
  }
  // Copied beside the cached jar and renamed over it, so that a launch starting meanwhile, or a
  // copy that fails half way, never puts a torn or missing jar on the class path. The copy
  // reports a failure by its result, which is not examined, and never throws.
  bool replaced = platform::replaceFileWithCopy(applicationJar, cachedJar).value_or(false);
  if (isDebugging) platform::nsLog("Remove destination %d\n", replaced ? 1 : 0);
}

}  // namespace launch
