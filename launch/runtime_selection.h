#pragma once

#include <functional>
#include <optional>
#include <string>

#include "discovery/runtime_system.h"
#include "launch/bundle.h"
#include "launch/runtime_choice.h"
#include "platform/runtime_library.h"

namespace launch {

/// Tells, without loading it, why a runtime library would not load; absent when it would.
using LibraryCheck = std::function<std::optional<std::string>(const std::string& libraryPath)>;

/// The runtime a launch runs on, chosen but not loaded.
struct RuntimePlan {
  RuntimeRequest request;
  ChosenRuntime chosen;
  /// Why the library would not load: "no runtime was found", or what the check found; absent
  /// when it would, or when no check was asked for (the load itself then tells).
  std::optional<std::string> libraryProblem;
  /// LD_LIBRARY_PATH in the relaunched process; absent when the relaunch leaves it out.
  std::optional<std::string> libraryPathVariable;
};

/// The runtime choice of both processes of a launch: the in-bundle runtime named by JVMRuntime,
/// or the one the search finds for `request`. Writes only the search's own log lines (trace
/// lines while `trace` is set). With a `check`, the library is examined as well.
RuntimePlan planRuntime(const Bundle& bundle, const RuntimeRequest& request,
                        const discovery::RuntimeSystem& runtimes, bool trace,
                        const LibraryCheck& check = nullptr);

/// The plan for a runtime already chosen (by this process, or by the first one of the launch).
RuntimePlan assessRuntime(const RuntimeRequest& request, ChosenRuntime chosen,
                          const LibraryCheck& check = nullptr);

/// Whether the folder may go into LD_LIBRARY_PATH: absolute, and without ":", which would split
/// it into several folders, one of them relative.
bool isSafeLibraryFolder(const std::optional<std::string>& folder);

/// The reason of the load failure: the bundle's message for the runtime it asked for.
std::string loadFailureReason(const Bundle& bundle, const RuntimeRequest& request);

/// The details of the load failure: what the search of the installed runtimes saw, and why the
/// chosen one's library would not do; empty for the other forms.
std::string loadFailureDetails(const RuntimePlan& runtime, const std::string& loaderReason);

/// Loads the planned runtime's library and resolves JLI_Launch; raises the launch failure with
/// the bundle's load message when that fails.
platform::JliLaunchFunction loadRuntime(const Bundle& bundle, const RuntimePlan& runtime);

}  // namespace launch
