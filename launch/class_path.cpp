/*
 * Works out from a bundle's settings what java is to run and where its classes are.
 * requireMainClass makes the checks that can end a launch early; the module path and the class
 * path are built as lists of entries, still unjoined. The class path comes either from
 * JVMClassPath or from a listing of Contents/Java, not from both. Failures come back in a
 * base::Result with a text fit to show.
 */
#include "launch/class_path.h"

#include "base/result.h"
#include "base/strings.h"
#include "launch/failure_messages.h"
#include "launch/info_keys.h"
#include "launch/placeholders.h"
#include "platform/file_system.h"
#include "platform/log.h"

namespace launch {
namespace {

// The key picks both the bundle's own text, looked up with its development region, and the
// built-in English one, so it should be a key that failure_messages.cpp has a text for.
base::Failure launchFailure(const Bundle& bundle, const std::string& key) {
  return base::Failure{base::FailureKind::JavaLaunch,
                       failureMessage(bundle.bundlePath(),
                                      bundle.stringSetting(keys::CFBundleDevelopmentRegion), key)};
}

void addConfiguredEntries(std::vector<std::string>& classPath,
                          const std::vector<std::string>& entries, const std::string& bundlePath,
                          const std::string& runtimeFolder, bool trace) {
  for (const std::string& entry : entries) {
    if (trace) platform::nsLog("Replacing $JVM_RUNTIME by '%@'", runtimeFolder);
    std::string& added = classPath.emplace_back();
    appendExpanded(added, entry, {bundlePath, runtimeFolder});
    if (trace) platform::nsLog("Appended classpath with '%@'", added);
  }
}

base::Result<void> addJavaDirectory(std::vector<std::string>& classPath, const Bundle& bundle,
                                    const std::string& javaDirectory, bool trace) {
  // Comes before the listed jars, so a class found here wins over the same class in one of them.
  // It is added without a look at whether the folder exists.
  classPath.push_back(javaDirectory + "/Classes");
  auto names = platform::contentsOfDirectory(javaDirectory);
  if (trace) platform::nsLog("Java Directory %@\n", javaDirectory);
  // The Classes entry is already in the list by now; classPathOf returns the failure and drops the
  // list.
  if (!names) return launchFailure(bundle, "JavaDirectoryNotFound");

  std::optional<std::string> applicationJar = bundle.stringSetting(keys::JVMApplicationBundle);
  for (const std::string& name : *names) {
    // With JVMApplicationBundle set to app.jar, a folder of app.jar, lib.jar and notes.txt adds
    // only lib.jar.
    if (applicationJar && base::hasSuffix(name, *applicationJar)) {
      if (trace) platform::nsLog("Ignore bundle name %@", applicationJar);
    } else if (base::hasSuffix(name, ".jar")) {
      classPath.push_back(base::concatenated({javaDirectory, "/", name}));
    }
  }
  return {};
}

}  // namespace

base::Result<std::optional<std::string>> requireMainClass(const Bundle& bundle, bool trace) {
  std::optional<std::string> mainClass = bundle.stringSetting(keys::JVMMainClassName);
  std::optional<std::string> mainModule = bundle.stringSetting(keys::JVMMainModule);
  if (mainModule && trace) platform::nsLog("Main Module Name %@\n", mainModule);
  // One of the two is enough: with a module alone the result is a success that holds no class.
  if (!mainClass && !mainModule) {
    // A launcher copied out of its bundle has no settings at all: that is the fault to name.
    bool noSettings = !platform::fileStatus(bundle.infoPlistPath()).exists();
    base::Failure failure = noSettings
                                ? base::Failure{base::FailureKind::JavaLaunch,
                                                launchFailure(bundle, "InfoPlistNotFound").reason,
                                                "Looked for " + bundle.infoPlistPath()}
                                : launchFailure(bundle, "MainClassNameRequired");
    if (trace) {
      platform::nsLog("%@ %@\n", std::string(base::failureName(base::FailureKind::JavaLaunch)),
                      failure.reason);
    }
    return failure;
  }
  if (trace && mainClass) platform::nsLog("Main Class Name %@\n", mainClass);
  // Class path entries are joined with ":", so an entry inside a bundle at /a:b/App.app would be
  // cut in two, /a and b/App.app/Contents and so on.
  if (base::contains(bundle.bundlePath(), ":")) {
    return launchFailure(bundle, "BundlePathContainsColon");
  }
  return base::Result<std::optional<std::string>>(std::move(mainClass));
}

// Module m with class a.Main gives "--module=m/a.Main", m alone "--module=m", and a.Main alone
// "a.Main". With neither the entry is empty, a case that requireMainClass turns away.
std::string mainEntry(const std::optional<std::string>& mainModule,
                      const std::optional<std::string>& mainClass) {
  if (!mainModule) return mainClass.value_or("");
  std::string entry = "--module=" + *mainModule;
  if (mainClass) entry += "/" + *mainClass;
  return entry;
}

// Relies on the prefix that mainEntry writes; the two must change together.
bool isMainModuleEntry(const std::string& entry) {
  return base::hasPrefix(entry, "--module=");
}

std::vector<std::string> modulePathOf(const Bundle& bundle,
                                      const std::optional<std::string>& classPathRuntime,
                                      bool trace) {
  std::vector<std::string> modulePath;
  std::optional<std::vector<std::string>> entries = bundle.stringArraySetting(keys::JVMModulePath);
  // An empty list makes CommandLine leave out "--module-path=" altogether.
  if (!entries) return modulePath;
  std::string runtimeFolder = classPathRuntime.value_or("");
  for (const std::string& entry : *entries) {
    std::string& added = modulePath.emplace_back();
    appendExpanded(added, entry, {bundle.bundlePath(), runtimeFolder});
    if (trace) platform::nsLog("Appended module path with '%@'", added);
  }
  return modulePath;
}

std::string javaDirectoryOf(const Bundle& bundle) {
  return base::concatenated({bundle.bundlePath(), "/Contents/Java"});
}

base::Result<std::vector<std::string>> classPathOf(
    const Bundle& bundle, const std::optional<std::string>& cachedJar,
    const std::optional<std::string>& classPathRuntime, bool trace) {
  std::vector<std::string> classPath;
  if (cachedJar) classPath.push_back(*cachedJar);
  // A JVMClassPath that is present but empty still counts as configured, so Contents/Java is not
  // listed then.
  if (auto entries = bundle.stringArraySetting(keys::JVMClassPath)) {
    // Without a runtime library path, "$JVM_RUNTIME" stands for nothing.
    addConfiguredEntries(classPath, *entries, bundle.bundlePath(), classPathRuntime.value_or(""),
                         trace);
    // The cached jar is followed by ":" even when nothing comes after it: an empty entry, which
    // java takes as the working directory.
    if (cachedJar && entries->empty()) classPath.emplace_back();
  } else if (base::Result<void> listed =
                 addJavaDirectory(classPath, bundle, javaDirectoryOf(bundle), trace);
             !listed) {
    return listed.failure();
  }
  return classPath;
}

}  // namespace launch
