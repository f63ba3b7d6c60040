#include "launch/runtime_selection.h"

#include <algorithm>

#include "launch/preamble.h"
#include "launch/process_state.h"
#include "platform/exception.h"
#include "platform/localized_strings.h"
#include "platform/log.h"
#include "platform/strings.h"

namespace launch {
namespace {

std::string loadFailureReason(const platform::Bundle& bundle, const RuntimeRequest& request) {
  auto region = bundle.stringSetting("CFBundleDevelopmentRegion");
  if (request.runtimeName || !request.version) {
    return platform::localizedString(bundle.bundlePath(), region, "JRELoadError");
  }
  int required = std::max(discovery::extractMajorVersion(request.version), 7);
  std::string key = request.jdkPreferred ? "JDKxLoadFullError" : "JRExLoadFullError";
  return platform::formatWithMajorVersion(
      platform::localizedString(bundle.bundlePath(), region, key), key, required);
}

}  // namespace

SelectedRuntime loadRuntime(const platform::Bundle& bundle, const RuntimeRequest& request,
                            ChosenRuntime chosen) {
  SelectedRuntime runtime{request, std::move(chosen), nullptr};
  runtime.jliLaunch = platform::loadJliLaunch(runtime.chosen.libraryPath);
  if (runtime.jliLaunch == nullptr) {
    throw platform::Exception(platform::kJavaLaunchError, loadFailureReason(bundle, request));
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
