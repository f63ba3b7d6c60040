#include "launch/runtime_choice.h"

#include "discovery/runtime_layout.h"
#include "platform/strings.h"

namespace launch {
namespace {

// The piece of a JDK's library path that the later steps each rewrite in their own way.
constexpr const char* kJDKLibraryPiece = "/jre/lib/jli/libjli.dylib";

std::optional<std::string> rewritten(const std::optional<std::string>& libraryPath,
                                     const char* replacement) {
  if (!libraryPath) return std::nullopt;
  return platform::replacingOccurrences(*libraryPath, kJDKLibraryPiece, replacement);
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

RuntimeRequest readRuntimeRequest(const platform::Bundle& bundle) {
  RuntimeRequest request;
  request.runtimeName = bundle.stringSetting("JVMRuntime");
  request.version = bundle.stringSetting("JVMVersion");
  request.jrePreferred = bundle.boolSetting("JREPreferred");
  request.jdkPreferred = bundle.boolSetting("JDKPreferred");
  request.exact = bundle.boolSetting("JREExact");
  if (request.jrePreferred && request.jdkPreferred) {
    request.bothPreferred = true;
    request.jrePreferred = request.jdkPreferred = false;
  }
  return request;
}

std::string inBundleLibraryPath(const std::string& runtimeDirectory, const std::string& name) {
  return platform::appendingPathComponent(
      runtimeDirectory, platform::hasSuffix(name, ".jdk") ? "Contents/Home/jre/lib/jli/libjli.dylib"
                                                          : "Contents/Home/lib/jli/libjli.dylib");
}

ChosenRuntime describeRuntime(const std::string& inBundleRuntimeDirectory, bool inBundle,
                              const std::optional<std::string>& libraryPath,
                              const platform::FileSystem& files) {
  ChosenRuntime runtime;
  runtime.inBundle = inBundle;
  runtime.inBundleRuntimeDirectory = inBundleRuntimeDirectory;
  runtime.libraryPath = libraryPath;
  runtime.libraryFolder = rewritten(libraryPath, "/jre/lib/");
  runtime.classPathRuntime = rewritten(libraryPath, "/jre/lib");
  runtime.absoluteRuntimePath = rewritten(libraryPath, "/jre/lib/libmlib_image.dylib");
  runtime.home = realHome(libraryPath, files);
  return runtime;
}

ChosenRuntime chooseRuntime(const platform::Bundle& bundle, const RuntimeRequest& request,
                            const discovery::RuntimeSystem& runtimes, bool trace) {
  std::string directory = platform::appendingPathComponent(bundle.builtInPlugInsPath(),
                                                           request.runtimeName.value_or(""));
  if (request.runtimeName) {
    return describeRuntime(directory, true, inBundleLibraryPath(directory, *request.runtimeName),
                           runtimes.files);
  }
  discovery::RuntimeSearch search = discovery::searchJavaRuntime(
      runtimes, request.version, request.jrePreferred, request.jdkPreferred, trace, request.exact);
  ChosenRuntime runtime = describeRuntime(directory, false, search.libraryPath, runtimes.files);
  runtime.installed = std::move(search.installed);
  return runtime;
}

}  // namespace launch
