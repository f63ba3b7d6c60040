#include "launch/preamble.h"

#include "launch/info_keys.h"
#include "launch/process_state.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace launch {

std::optional<std::string> convertRelativeFilePath(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return platform::standardizingPath(*path);
}

LaunchSettings runPreamble(platform::Bundle bundle) {
  // Decided by the flag as the entry set it, before JVMDebug may turn it on.
  if (isDebugging)
    platform::nsLog("Bundle Name '%@'", bundle.stringSetting(keys::CFBundleIdentifier));

  if (const auto& error = bundle.infoDictionaryError()) {
    throw platform::Exception(platform::kJavaLaunchError, *error);
  }
  if (!isDebugging && launchCount > 0) isDebugging = bundle.boolSetting(keys::JVMDebug);

  LaunchSettings settings{std::move(bundle), std::nullopt};
  const platform::Bundle& app = settings.bundle;
  settings.bundleName = app.stringSetting(keys::CFBundleName);
  if (isDebugging) platform::nsLog("Loading Application: '%@'", settings.bundleName);

  std::optional<std::string> directory = plannedWorkingDirectory(app);
  if (isDebugging) platform::nsLog("Working Directory: '%@'", convertRelativeFilePath(directory));
  if (directory) platform::changeDirectory(*directory);
  return settings;
}

std::optional<std::string> plannedWorkingDirectory(const platform::Bundle& bundle) {
  if (auto configured = bundle.stringSetting(keys::WorkingDirectory)) {
    return platform::replacingOccurrences(*configured, "$APP_ROOT", bundle.bundlePath());
  }
  return platform::currentDirectory();
}

bool wantsPrivilegedRestart(const platform::Bundle& bundle, unsigned userId) {
  return bundle.hasSetting(keys::JVMRunPrivileged) && userId != 0;
}

bool restartPrivileged(const platform::Bundle& bundle, unsigned userId,
                       const platform::ElevationTool& elevation) {
  if (!wantsPrivilegedRestart(bundle, userId)) return false;
  // The running executable's own file: the elevated command runs in another folder with another
  // search path, where a relative or bare argv[0] would start nothing.
  std::optional<std::string> executable = platform::executablePath();
  if (!executable) return false;
  std::string command =
      platform::privilegedStartCommand(*executable, platform::graphicalSessionVariables());
  return elevation.runPrivileged(command);
}

}  // namespace launch
