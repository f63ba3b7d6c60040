#include "launch/preamble.h"

#include "base/strings.h"
#include "launch/info_keys.h"
#include "launch/placeholders.h"
#include "platform/elevation.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace launch {

std::optional<std::string> convertRelativeFilePath(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return platform::standardizingPath(*path);
}

std::optional<std::string> plannedWorkingDirectory(const Bundle& bundle) {
  if (auto configured = bundle.stringSetting(keys::WorkingDirectory)) {
    return expanded(*configured, {bundle.bundlePath(), std::nullopt});
  }
  return platform::currentDirectory();
}

bool wantsPrivilegedRestart(const Bundle& bundle, unsigned userId) {
  return bundle.hasSetting(keys::JVMRunPrivileged) && userId != 0;
}

std::optional<std::string> privilegedRestartCommand(
    const Bundle& bundle, unsigned userId, const std::optional<std::string>& executableFile) {
  // The running executable's own file: the elevated command runs in another folder with another
  // search path, where a relative or bare argv[0] would start nothing.
  if (!wantsPrivilegedRestart(bundle, userId) || !executableFile) return std::nullopt;
  return platform::privilegedStartCommand(*executableFile, platform::graphicalSessionVariables());
}

}  // namespace launch
