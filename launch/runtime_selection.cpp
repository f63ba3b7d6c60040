#include "launch/runtime_selection.h"

#include "launch/info_keys.h"
#include "launch/preamble.h"
#include "launch/process_state.h"
#include "platform/exception.h"
#include "platform/localized_strings.h"
#include "platform/log.h"
#include "platform/strings.h"

namespace launch {

std::string loadFailureReason(const platform::Bundle& bundle, const RuntimeRequest& request) {
  auto region = bundle.stringSetting(keys::CFBundleDevelopmentRegion);
  if (request.runtimeName || !request.version) {
    return platform::localizedString(bundle.bundlePath(), region, "JRELoadError");
  }
  int required = discovery::requiredMajorVersion(request.version);
  std::string key = request.jdkPreferred ? "JDKxLoadFullError" : "JRExLoadFullError";
  return platform::formatWithMajorVersion(
      platform::localizedString(bundle.bundlePath(), region, key), key, required);
}

std::string loadFailureDetails(const SelectedRuntime& runtime, const std::string& loaderReason) {
  const std::optional<discovery::InstalledSearch>& installed = runtime.chosen.installed;
  if (!installed) return {};
  if (installed->chosen) return discovery::unloadableRuntimeDetails(*installed, loaderReason);
  return discovery::noRuntimeDetails(*installed, runtime.request.version);
}

SelectedRuntime loadRuntime(const platform::Bundle& bundle, const RuntimeRequest& request,
                            ChosenRuntime chosen) {
  SelectedRuntime runtime{request, std::move(chosen), nullptr};
  std::string loaderReason;
  runtime.jliLaunch = platform::loadJliLaunch(runtime.chosen.libraryPath, &loaderReason);
  if (runtime.jliLaunch == nullptr) {
    throw platform::Exception(platform::kJavaLaunchError, loadFailureReason(bundle, request),
                              loadFailureDetails(runtime, loaderReason));
  }
  return runtime;
}

SelectedRuntime selectRuntime(const platform::Bundle& bundle,
                              const discovery::RuntimeSystem& runtimes) {
  RuntimeRequest request = readRuntimeRequest(bundle);
  if (request.bothPreferred) {
    platform::nsLog("Specifying both JRE- and JDK-preferred means neither is preferred");
  }
  ChosenRuntime chosen = chooseRuntime(bundle, request, runtimes, isDebugging);
  if (isDebugging) {
    if (chosen.inBundle) {
      platform::nsLog("Java Runtime Path (relative): '%@'", chosen.inBundleRuntimeDirectory);
    } else {
      platform::nsLog("Java Runtime Dylib Path: '%@'", convertRelativeFilePath(chosen.libraryPath));
    }
    platform::nsLog("Java Runtime Path (absolute): '%@'", chosen.absoluteRuntimePath);
  }
  return loadRuntime(bundle, request, std::move(chosen));
}

}  // namespace launch
