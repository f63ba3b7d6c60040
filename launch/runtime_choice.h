#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "discovery/installed_runtimes.h"
#include "discovery/runtime_system.h"
#include "launch/bundle.h"
#include "platform/runtime_library.h"

/// Which Java runtime a bundle runs on, decided in one place for both processes of a launch (the
/// relaunch, which needs its library folder, and the launch, which loads it) and for tools that
/// only want to know: the request, the choice, the plan that says whether its library would load,
/// and the load. Choosing and planning load nothing.
namespace launch {

/// What the bundle asks of its runtime, read once from its settings.
struct RuntimeRequest {
  std::optional<std::string> runtimeName;  // JVMRuntime: a runtime folder in Contents/PlugIns
  std::optional<std::string> version;      // JVMVersion
  bool jrePreferred = false;               // JREPreferred and JDKPreferred, both cleared
  bool jdkPreferred = false;               // when both are set
  bool exact = false;                      // JREExact
  bool bothPreferred = false;              // both preferences were set, so neither counts
  bool needsDesktop = false;               // JVMNeedsDesktop: no headless runtime will do

  bool operator==(const RuntimeRequest&) const = default;
};

RuntimeRequest readRuntimeRequest(const Bundle& bundle);

/// The chosen runtime, described once for every step that names it.
struct ChosenRuntime {
  bool inBundle = false;
  /// The PlugIns path joined with JVMRuntime (with nothing when it is absent): what
  /// "$JVM_RUNTIME" stands for in JVMOptions.
  std::string inBundleRuntimeDirectory;
  /// The launcher library to load; absent when the search found none.
  std::optional<std::string> libraryPath;
  /// The folder for LD_LIBRARY_PATH: the library path with "/jre/lib/jli/libjli.dylib" made
  /// "/jre/lib/"; any other path is kept whole.
  std::optional<std::string> libraryFolder;
  /// What "$JVM_RUNTIME" stands for in JVMClassPath: the library path with
  /// "/jre/lib/jli/libjli.dylib" made "/jre/lib"; any other path is kept whole.
  std::optional<std::string> classPathRuntime;
  /// The first entry of java.library.path: the library path with "/jre/lib/jli/libjli.dylib"
  /// made "/jre/lib/libmlib_image.dylib"; any other path is kept whole.
  std::optional<std::string> absoluteRuntimePath;
  /// The runtime's own home folder, where its "release" file lies. For a library that is a link
  /// (a bundled runtime standing for an installed one) it is the home of the file linked to.
  std::optional<std::string> home;
  /// What the search considered among the installed runtimes, when it asked them.
  std::optional<discovery::InstalledSearch> installed;
};

/// The in-bundle runtime that JVMRuntime names, or the installed one that the search finds.
/// Writes only the search's own log lines (trace lines while `trace` is set).
ChosenRuntime chooseRuntime(const Bundle& bundle, const RuntimeRequest& request,
                            const discovery::RuntimeSystem& runtimes, bool trace);

/// The description of the runtime whose launcher library is at `libraryPath`.
ChosenRuntime describeRuntime(std::string inBundleRuntimeDirectory, bool inBundle,
                              std::optional<std::string> libraryPath,
                              const platform::FileSystem& files);

/// The library's path inside an in-bundle runtime folder, by the name's ".jdk" suffix.
std::string inBundleLibraryPath(const std::string& runtimeDirectory, const std::string& name);

/// Tells, without loading it, whether a runtime library would load; the failure says why not.
using LibraryCheck = std::function<base::Result<void>(const std::string& libraryPath)>;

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

/// Loads the planned runtime's library and resolves JLI_Launch; the launch failure with the
/// bundle's load message when that fails.
base::Result<platform::JliLaunchFunction> loadRuntime(const Bundle& bundle,
                                                      const RuntimePlan& runtime);

}  // namespace launch
