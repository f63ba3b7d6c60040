#pragma once

#include <optional>
#include <string>

#include "discovery/runtime_search.h"
#include "platform/bundle.h"
#include "platform/runtime_library.h"

namespace launch {

/// The runtime chosen for the launch, loaded.
struct SelectedRuntime {
  std::string inBundleRuntimeDirectory;  // PlugIns joined with JVMRuntime; stands for $JVM_RUNTIME
  std::optional<std::string> libraryPath;
  std::optional<std::string> absoluteRuntimePath;
  platform::JliLaunchFunction jliLaunch = nullptr;
};

/// The in-bundle runtime named by JVMRuntime, or the one the search finds; its library loaded
/// and JLI_Launch resolved. Raises the launch failure with the bundle's load message otherwise.
SelectedRuntime selectRuntime(const platform::Bundle& bundle,
                              const discovery::RuntimeSystem& runtimes);

/// The library's path inside an in-bundle runtime folder, by the name's ".jdk" suffix.
std::string inBundleLibraryPath(const std::string& runtimeDirectory, const std::string& name);

}  // namespace launch
