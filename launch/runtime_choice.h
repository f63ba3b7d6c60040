#pragma once

#include <optional>
#include <string>

#include "discovery/installed_runtimes.h"
#include "discovery/runtime_system.h"
#include "launch/bundle.h"

/// Which Java runtime a bundle runs on, decided in one place for both processes of a launch (the
/// relaunch, which needs its library folder, and the launch, which loads it) and for tools that
/// only want to know. Choosing loads nothing.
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

}  // namespace launch
