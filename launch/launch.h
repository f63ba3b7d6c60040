#pragma once

#include "discovery/runtime_search.h"
#include "platform/elevation.h"

namespace launch {

/// The system the launch works against: the installed runtimes and the elevation tool.
struct LaunchSystem {
  const discovery::RuntimeSystem& runtimes;
  const platform::ElevationTool& elevation;
};

/// The machine itself.
const LaunchSystem& installedLaunchSystem();

/// The bundle-driven launch: reads the bundle's settings, loads the runtime, builds the Java
/// command line and hands it to JLI_Launch, whose result it returns (0 when the privileged
/// restart was started instead). Raises the platform exception on a launch failure.
int launch(const char* executablePath, int argumentCount, char** arguments,
           const LaunchSystem& system = installedLaunchSystem());

}  // namespace launch
