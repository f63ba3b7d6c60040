#include "launch/runtime_selection.h"

#include "launch/preamble.h"
#include "launch/process_state.h"
#include "platform/exception.h"
#include "platform/localized_strings.h"
#include "platform/log.h"
#include "platform/strings.h"

namespace launch {
namespace {

std::string loadFailureReason(const platform::Bundle& bundle, bool inBundle,
                              const std::optional<std::string>& version, bool jdkPreferred) {
  auto region = bundle.stringSetting("CFBundleDevelopmentRegion");
  if (inBundle || !version) {
    return platform::localizedString(bundle.bundlePath(), region, "JRELoadError");
  }
  int required = std::max(discovery::extractMajorVersion(version), 7);
  std::string key = jdkPreferred ? "JDKxLoadFullError" : "JRExLoadFullError";
  return platform::formatWithMajorVersion(
      platform::localizedString(bundle.bundlePath(), region, key), key, required);
}

}  // namespace

std::string inBundleLibraryPath(const std::string& runtimeDirectory, const std::string& name) {
  return platform::appendingPathComponent(
      runtimeDirectory, platform::hasSuffix(name, ".jdk") ? "Contents/Home/jre/lib/jli/libjli.dylib"
                                                          : "Contents/Home/lib/jli/libjli.dylib");
}

SelectedRuntime selectRuntime(const platform::Bundle& bundle,
                              const discovery::RuntimeSystem& runtimes) {
  SelectedRuntime runtime;
  std::optional<std::string> name = bundle.stringSetting("JVMRuntime");
  runtime.inBundleRuntimeDirectory =
      platform::appendingPathComponent(bundle.builtInPlugInsPath(), name.value_or(""));

  std::optional<std::string> version = bundle.stringSetting("JVMVersion");
  bool jrePreferred = bundle.boolSetting("JREPreferred");
  bool jdkPreferred = bundle.boolSetting("JDKPreferred");
  bool exact = bundle.boolSetting("JREExact");
  if (jrePreferred && jdkPreferred) {
    platform::nsLog("Specifying both JRE- and JDK-preferred means neither is preferred");
    jrePreferred = jdkPreferred = false;
  }

  if (name) {
    runtime.libraryPath = inBundleLibraryPath(runtime.inBundleRuntimeDirectory, *name);
    if (isDebugging) {
      platform::nsLog("Java Runtime Path (relative): '%@'", runtime.inBundleRuntimeDirectory);
    }
  } else {
    runtime.libraryPath =
        discovery::findJavaDylib(runtimes, version, jrePreferred, jdkPreferred, isDebugging, exact);
    if (isDebugging) {
      platform::nsLog("Java Runtime Dylib Path: '%@'",
                      convertRelativeFilePath(runtime.libraryPath));
    }
  }

  if (runtime.libraryPath) {
    runtime.absoluteRuntimePath = platform::replacingOccurrences(
        *runtime.libraryPath, "/jre/lib/jli/libjli.dylib", "/jre/lib/libmlib_image.dylib");
  }
  if (isDebugging)
    platform::nsLog("Java Runtime Path (absolute): '%@'", runtime.absoluteRuntimePath);

  runtime.jliLaunch = platform::loadJliLaunch(runtime.libraryPath);
  if (runtime.jliLaunch == nullptr) {
    throw platform::Exception(platform::kJavaLaunchError,
                              loadFailureReason(bundle, name.has_value(), version, jdkPreferred));
  }
  return runtime;
}

}  // namespace launch
