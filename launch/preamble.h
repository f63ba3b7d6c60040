#pragma once

#include <optional>
#include <string>

#include "platform/bundle.h"
#include "platform/elevation.h"

namespace launch {

/// What the preamble hands to the later steps of the launch.
struct LaunchSettings {
  platform::Bundle bundle;
  std::optional<std::string> bundleName;  // CFBundleName
};

/// The path standardised, for trace lines only; absent stays absent.
std::optional<std::string> convertRelativeFilePath(const std::optional<std::string>& path);

/// Reads the bundle, applies the trace flag rule, logs the application name and changes the
/// working directory. Raises the launch failure when the Info.plist that is there cannot be read.
LaunchSettings runPreamble(platform::Bundle bundle);

/// The folder the preamble changes to: WorkingDirectory with "$APP_ROOT" expanded, else the
/// current directory (absent when it cannot be told). Changes nothing.
std::optional<std::string> plannedWorkingDirectory(const platform::Bundle& bundle);

/// Whether the privileged restart would be tried: JVMRunPrivileged is present and `userId` is
/// not 0.
bool wantsPrivilegedRestart(const platform::Bundle& bundle, unsigned userId);

/// The privileged restart: when the bundle sets JVMRunPrivileged and `userId` is not 0, starts
/// the running executable again with administrator rights. Returns whether it was started.
bool restartPrivileged(const platform::Bundle& bundle, unsigned userId,
                       const platform::ElevationTool& elevation);

}  // namespace launch
