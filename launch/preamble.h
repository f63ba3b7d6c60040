#pragma once

#include <optional>
#include <string>

#include "launch/bundle.h"

namespace launch {

/// The path standardised, for trace lines only; absent stays absent.
std::optional<std::string> convertRelativeFilePath(const std::optional<std::string>& path);

/// The folder the preamble changes to: WorkingDirectory with "$APP_ROOT" expanded, else the
/// current directory (absent when it cannot be told). Changes nothing.
std::optional<std::string> plannedWorkingDirectory(const Bundle& bundle);

/// Whether the privileged restart would be tried: JVMRunPrivileged is present and `userId` is
/// not 0.
bool wantsPrivilegedRestart(const Bundle& bundle, unsigned userId);

/// The command of the privileged restart, which starts the running executable's own file
/// (`executableFile`) again; absent when the restart is not wanted, or the file cannot be told.
std::optional<std::string> privilegedRestartCommand(
    const Bundle& bundle, unsigned userId, const std::optional<std::string>& executableFile);

}  // namespace launch
