/*
 * Takes a runtime from choice to loaded launcher function, reporting a failed load by exception.
 * planRuntime chooses and hands the result to assessRuntime, which records the library's problem
 * and the LD_LIBRARY_PATH value without throwing for either. loadRuntime then works from that
 * plan, and its exception joins the bundle's message with what the search recorded.
 */
#include "launch/runtime_selection.h"

#include "base/strings.h"
#include "discovery/major_version.h"
#include "launch/failure_messages.h"
#include "launch/info_keys.h"
#include "platform/exception.h"

namespace launch {

RuntimePlan planRuntime(const Bundle& bundle, const RuntimeRequest& request,
                        const discovery::RuntimeSystem& runtimes, bool trace,
                        const LibraryCheck& check) {
  return assessRuntime(request, chooseRuntime(bundle, request, runtimes, trace), check);
}

RuntimePlan assessRuntime(const RuntimeRequest& request, ChosenRuntime chosen,
                          const LibraryCheck& check) {
  RuntimePlan runtime{request, std::move(chosen), std::nullopt, std::nullopt};
  const std::optional<std::string>& library = runtime.chosen.libraryPath;
  if (!library) {
    runtime.libraryProblem = "no runtime was found";
  } else if (check) {
    // The check returns a problem, not a success, so an empty result means the library would load.
    if (std::optional<std::string> problem = check(*library)) {
      runtime.libraryProblem = *library + " " + *problem;
    }
  }
  if (isSafeLibraryFolder(runtime.chosen.libraryFolder)) {
    runtime.libraryPathVariable = runtime.chosen.libraryFolder;
  }
  return runtime;
}

bool isSafeLibraryFolder(const std::optional<std::string>& folder) {
  return folder && !folder->empty() && folder->front() == '/' &&
         folder->find(':') == std::string::npos;
}

std::string loadFailureReason(const Bundle& bundle, const RuntimeRequest& request) {
  auto region = bundle.stringSetting(keys::CFBundleDevelopmentRegion);
  // Past this point a version is present, as the formatted messages require.
  if (request.runtimeName || !request.version) {
    return failureMessage(bundle.bundlePath(), region, "JRELoadError");
  }
  int required = discovery::requiredMajorVersion(request.version);
  std::string key = request.jdkPreferred ? "JDKxLoadFullError" : "JRExLoadFullError";
  return formatWithMajorVersion(failureMessage(bundle.bundlePath(), region, key), key, required);
}

std::string loadFailureDetails(const RuntimePlan& runtime, const std::string& loaderReason) {
  const std::optional<discovery::InstalledSearch>& installed = runtime.chosen.installed;
  // Absent for an in-bundle runtime, which was never searched for.
  if (!installed) return {};
  if (installed->chosen) return discovery::unloadableRuntimeDetails(*installed, loaderReason);
  return discovery::noRuntimeDetails(*installed, runtime.request.version);
}

platform::JliLaunchFunction loadRuntime(const Bundle& bundle, const RuntimePlan& runtime) {
  std::string loaderReason;
  platform::JliLaunchFunction jliLaunch =
      platform::loadJliLaunch(runtime.chosen.libraryPath, &loaderReason);
  // loaderReason reaches the details only when the search had chosen a runtime; otherwise they
  // tell what was looked for.
  if (jliLaunch == nullptr) {
    throw platform::Exception(platform::kJavaLaunchError,
                              loadFailureReason(bundle, runtime.request),
                              loadFailureDetails(runtime, loaderReason));
  }
  return jliLaunch;
}

}  // namespace launch
