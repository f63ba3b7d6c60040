#include "launch/runtime_choice.h"

#include "base/strings.h"
#include "discovery/runtime_layout.h"
#include "discovery/runtime_search_policy.h"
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
  return base::replacingOccurrences(*libraryPath, kJDKLibraryPiece, replacement);
}

// The home of the file the library path leads to, links followed; else that of the path as it is.
std::optional<std::string> realHome(const std::optional<std::string>& libraryPath,
                                    const platform::FileSystem& files) {
  if (!libraryPath) return std::nullopt;
  if (std::optional<std::string> resolved = files.resolvedPath(*libraryPath)) {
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
    request.bothPreferred = true;
    request.jrePreferred = request.jdkPreferred = false;
  }
  return request;
}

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
  runtime.libraryPath = std::move(libraryPath);
  return runtime;
}

ChosenRuntime chooseRuntime(const Bundle& bundle, const RuntimeRequest& request,
                            const discovery::RuntimeSystem& runtimes, bool trace) {
  std::string directory =
      base::appendingPathComponent(bundle.builtInPlugInsPath(), request.runtimeName.value_or(""));
  if (request.runtimeName) {
    std::string library = inBundleLibraryPath(directory, *request.runtimeName);
    return describeRuntime(std::move(directory), true, std::move(library), runtimes.files);
  }
  discovery::RuntimeSearch search = discovery::searchJavaRuntime(
      runtimes, request.version, request.jrePreferred, request.jdkPreferred, trace, request.exact,
      request.needsDesktop);
  ChosenRuntime runtime =
      describeRuntime(std::move(directory), false, std::move(search.libraryPath), runtimes.files);
  runtime.installed = std::move(search.installed);
  return runtime;
}

}  // namespace launch
