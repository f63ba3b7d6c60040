/*
 * Turns a bundle's settings into the runtime it launches on, passing plain values from step to
 * step. readRuntimeRequest reads the settings, chooseRuntime takes the in-bundle runtime or runs
 * the search, and describeRuntime derives the other paths from the library path. assessRuntime
 * then adds the library's problem, if one is known, and the LD_LIBRARY_PATH value; a caller that
 * already holds a choice can start there. loadRuntime comes last, and on failure builds its
 * message from the request and search record kept in the plan.
 */
#include "launch/runtime_choice.h"

#include "base/exception.h"
#include "base/strings.h"
#include "discovery/major_version.h"
#include "discovery/runtime_layout.h"
#include "discovery/runtime_search_policy.h"
#include "launch/failure_messages.h"
#include "launch/info_keys.h"

namespace launch {
namespace {

// The piece of a JDK's library path that the later steps each rewrite in their own way.
constexpr std::string_view kJDKLibraryPiece = "/jre/lib/jli/libjli.dylib";

// The library path with the piece rewritten. Whether it holds the piece is asked once for the
// three rewritings: without it, the usual case, each is a plain copy.
std::optional<std::string> rewritten(const std::optional<std::string>& libraryPath, bool holdsPiece,
                                     std::string_view replacement) {
  if (!libraryPath) return std::nullopt;
  if (!holdsPiece) return libraryPath;
  // For "/J/Contents/Home/jre/lib/jli/libjli.dylib" and the replacement "/jre/lib" this gives
  // "/J/Contents/Home/jre/lib".
  return base::replacingOccurrences(*libraryPath, kJDKLibraryPiece, replacement);
}

// The home of the file the library path leads to, links followed; else that of the path as it is.
std::optional<std::string> realHome(const std::optional<std::string>& libraryPath,
                                    const platform::FileSystem& files) {
  if (!libraryPath) return std::nullopt;
  if (std::optional<std::string> resolved = files.resolvedPath(*libraryPath)) {
    // A link may lead to a file in a layout that has no home, such as "/build/tests/libjli.so";
    // the path as given is then still tried below.
    if (std::optional<std::string> home = discovery::homeOfLibrary(*resolved)) return home;
  }
  return discovery::homeOfLibrary(*libraryPath);
}

}  // namespace

RuntimeRequest readRuntimeRequest(const Bundle& bundle) {
  RuntimeRequest request;
  request.runtimeName = bundle.stringSetting(keys::JVMRuntime);
  request.version = bundle.stringSetting(keys::JVMVersion);
  request.jrePreferred = bundle.boolSetting(keys::JREPreferred);
  request.jdkPreferred = bundle.boolSetting(keys::JDKPreferred);
  request.exact = bundle.boolSetting(keys::JREExact);
  request.needsDesktop = bundle.boolSetting(keys::JVMNeedsDesktop);
  if (request.jrePreferred && request.jdkPreferred) {
    // Kept so that a bundle that set both preferences can still be told from one that set neither,
    // once the two flags are cleared.
    request.bothPreferred = true;
    request.jrePreferred = request.jdkPreferred = false;
  }
  return request;
}

// A folder named "x.jdk" gets the path through "jre", while "rt" gets
// "Contents/Home/lib/jli/libjli.dylib". The choice rests on the name alone; the disk is not looked
// at.
std::string inBundleLibraryPath(const std::string& runtimeDirectory, const std::string& name) {
  return base::appendingPathComponent(
      runtimeDirectory, base::hasSuffix(name, ".jdk") ? "Contents/Home/jre/lib/jli/libjli.dylib"
                                                      : "Contents/Home/lib/jli/libjli.dylib");
}

ChosenRuntime describeRuntime(std::string inBundleRuntimeDirectory, bool inBundle,
                              std::optional<std::string> libraryPath,
                              const platform::FileSystem& files) {
  ChosenRuntime runtime;
  runtime.inBundle = inBundle;
  runtime.inBundleRuntimeDirectory = std::move(inBundleRuntimeDirectory);
  bool holdsPiece = libraryPath && base::contains(*libraryPath, kJDKLibraryPiece);
  runtime.libraryFolder = rewritten(libraryPath, holdsPiece, "/jre/lib/");
  runtime.classPathRuntime = rewritten(libraryPath, holdsPiece, "/jre/lib");
  runtime.absoluteRuntimePath = rewritten(libraryPath, holdsPiece, "/jre/lib/libmlib_image.dylib");
  runtime.home = realHome(libraryPath, files);
  // Moved last, because the three rewritings and realHome above still read the path.
  runtime.libraryPath = std::move(libraryPath);
  return runtime;
}

ChosenRuntime chooseRuntime(const Bundle& bundle, const RuntimeRequest& request,
                            const discovery::RuntimeSystem& runtimes, bool trace) {
  std::string directory =
      base::appendingPathComponent(bundle.builtInPlugInsPath(), request.runtimeName.value_or(""));
  // A named runtime wins outright: the version and the preferences are not consulted, no search
  // runs, and `installed` stays absent, which later leaves the failure details empty. A missing
  // library is not noticed here but by the check or the load.
  if (request.runtimeName) {
    std::string library = inBundleLibraryPath(directory, *request.runtimeName);
    return describeRuntime(std::move(directory), true, std::move(library), runtimes.files);
  }
  discovery::RuntimeSearch search = discovery::searchJavaRuntime(
      runtimes, request.version, request.jrePreferred, request.jdkPreferred, trace, request.exact,
      request.needsDesktop);
  ChosenRuntime runtime =
      describeRuntime(std::move(directory), false, std::move(search.libraryPath), runtimes.files);
  // loadFailureDetails needs this record to tell a runtime that was found but would not load from
  // none being found.
  runtime.installed = std::move(search.installed);
  return runtime;
}

RuntimePlan planRuntime(const Bundle& bundle, const RuntimeRequest& request,
                        const discovery::RuntimeSystem& runtimes, bool trace,
                        const LibraryCheck& check) {
  return assessRuntime(request, chooseRuntime(bundle, request, runtimes, trace), check);
}

RuntimePlan assessRuntime(const RuntimeRequest& request, ChosenRuntime chosen,
                          const LibraryCheck& check) {
  RuntimePlan runtime{request, std::move(chosen), std::nullopt, std::nullopt};
  // Refers to the plan's own copy, since `chosen` has been moved from by now.
  const std::optional<std::string>& library = runtime.chosen.libraryPath;
  if (!library) {
    runtime.libraryProblem = "no runtime was found";
  } else if (check) {
    // A passing check leaves the problem absent; a failing one gives the path, a space and the
    // reason, as in "/x/libjli.dylib cannot be read".
    if (base::Result<void> checked = check(*library); !checked) {
      runtime.libraryProblem = *library + " " + checked.failure().reason;
    }
  }
  // Decided apart from the library's problem, so a plan can carry both a problem and a folder.
  if (isSafeLibraryFolder(runtime.chosen.libraryFolder)) {
    runtime.libraryPathVariable = runtime.chosen.libraryFolder;
  }
  return runtime;
}

bool isSafeLibraryFolder(const std::optional<std::string>& folder) {
  // The order matters: front() may not be called on an empty string. "/a/lib/" passes, while "lib"
  // and "/a:b" do not.
  return folder && !folder->empty() && folder->front() == '/' &&
         folder->find(':') == std::string::npos;
}

std::string loadFailureReason(const Bundle& bundle, const RuntimeRequest& request) {
  auto region = bundle.stringSetting(keys::CFBundleDevelopmentRegion);
  // The messages that name a version need one to fill in, and a bundle that names its own runtime
  // did not ask by version, so both cases get the general message.
  if (request.runtimeName || !request.version) {
    return failureMessage(bundle.bundlePath(), region, "JRELoadError");
  }
  int required = discovery::requiredMajorVersion(request.version);
  // With both preferences set, readRuntimeRequest has cleared jdkPreferred, so the JRE message is
  // used.
  std::string key = request.jdkPreferred ? "JDKxLoadFullError" : "JRExLoadFullError";
  return formatWithMajorVersion(failureMessage(bundle.bundlePath(), region, key), key, required);
}

std::string loadFailureDetails(const RuntimePlan& runtime, const std::string& loaderReason) {
  const std::optional<discovery::InstalledSearch>& installed = runtime.chosen.installed;
  if (!installed) return {};
  if (installed->chosen) return discovery::unloadableRuntimeDetails(*installed, loaderReason);
  return discovery::noRuntimeDetails(*installed, runtime.request.version);
}

base::Result<platform::JliLaunchFunction> loadRuntime(const Bundle& bundle,
                                                      const RuntimePlan& runtime) {
  base::Result<platform::JliLaunchFunction> jliLaunch =
      platform::loadJliLaunch(runtime.chosen.libraryPath);
  if (!jliLaunch) {
    return base::Failure{base::FailureKind::JavaLaunch, loadFailureReason(bundle, runtime.request),
                         loadFailureDetails(runtime, jliLaunch.failure().reason)};
  }
  return jliLaunch;
}

}  // namespace launch
