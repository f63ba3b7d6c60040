#include "launch/jar_cache.h"

#include "launch/process_state.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/user_folders.h"

namespace launch {
bool isSafeCacheName(const std::optional<std::string>& name) {
  return name && !name->empty() && *name != "." && *name != ".." &&
         name->find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string cachedJarName(const std::optional<std::string>& bundleName,
                          const std::string& executableName) {
  return (isSafeCacheName(bundleName) ? *bundleName : executableName) + ".jar";
}

std::optional<std::string> cacheApplicationJar(const platform::Bundle& bundle,
                                               const std::optional<std::string>& bundleName,
                                               const std::string& javaDirectory) {
  std::optional<std::string> jarName = bundle.stringSetting("JVMApplicationBundle");
  if (!jarName) return std::nullopt;

  std::string applicationJar = javaDirectory + "/" + *jarName;
  if (isDebugging) platform::nsLog("Application Bundle is %@\n", applicationJar);
  std::string cachesFolder = platform::cachesFolder();
  if (isDebugging) platform::nsLog("Cache Path is %@\n", cachesFolder);
  std::string cacheFolder = cachesFolder + "/Brevanta/Research";

  if (!platform::isReadableFile(applicationJar)) {
    if (isDebugging) platform::nsLog("Cannot Read %@\n", applicationJar);
    return std::nullopt;
  }
  if (isDebugging) platform::nsLog("Create directory %@\n", cacheFolder);
  platform::createDirectory(cacheFolder);

  std::string cachedJar = cacheFolder + "/" + cachedJarName(bundleName, platform::executableName());
  std::optional<platform::Date> sourceDate = platform::modificationDate(applicationJar);
  std::optional<platform::Date> destinationDate = platform::modificationDate(cachedJar);
  auto describe = [](const std::optional<platform::Date>& date) -> std::optional<std::string> {
    if (!date) return std::nullopt;
    return platform::describeDate(*date);
  };

  if (destinationDate && !(sourceDate && *sourceDate > *destinationDate)) {
    if (isDebugging) {
      platform::nsLog("Cache file is newer or same date  %@ vs. %@", describe(sourceDate),
                      describe(destinationDate));
    }
    return cachedJar;
  }
  if (isDebugging) {
    platform::nsLog("File dates %@ vs. %@", describe(sourceDate), describe(destinationDate));
    platform::nsLog("Copy %@ to cache: %@\n", applicationJar, cachedJar);
  }
  try {
    // Copied beside the cached jar and renamed over it, so that a launch starting meanwhile, or
    // a copy that fails half way, never puts a torn or missing jar on the class path.
    bool replaced = platform::replaceFileWithCopy(applicationJar, cachedJar).value_or(false);
    if (isDebugging) platform::nsLog("Remove destination %d\n", replaced ? 1 : 0);
  } catch (const platform::Exception& exception) {
    platform::nsLog("NSException Done %@\n", exception.reason());
  }
  return cachedJar;
}

}  // namespace launch
