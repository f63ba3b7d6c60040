#include "launch/launch.h"

#include "launch/class_path.h"
#include "launch/command_line.h"
#include "launch/jvm_options.h"
#include "launch/one_instance.h"
#include "launch/preamble.h"
#include "launch/program_arguments.h"
#include "launch/runtime_selection.h"
#include "launch/startup_cache.h"
#include "platform/process.h"

namespace launch {

const LaunchSystem& installedLaunchSystem() {
  static const platform::PolkitElevation elevation;
  static const LaunchSystem system{discovery::installedSystem(), elevation};
  return system;
}

int launch(const char* executablePath, int argumentCount, char** arguments,
           const LaunchSystem& system) {
  platform::Bundle bundle = platform::Bundle::mainBundle();
  if (std::optional<int> handedOver = runAsOneInstance(bundle, argumentCount, arguments, true)) {
    return *handedOver;
  }
  LaunchSettings settings = runPreamble(std::move(bundle));
  if (restartPrivileged(settings.bundle, platform::realUserId(), system.elevation)) return 0;

  SelectedRuntime runtime = selectRuntime(settings.bundle, system.runtimes);
  ClassPath classPath = buildClassPath(settings, runtime.chosen.classPathRuntime);
  JvmOptions options = gatherJvmOptions(settings.bundle, runtime.chosen.absoluteRuntimePath);
  std::vector<char*> programArguments =
      keptProgramArguments(settings.bundle, argumentCount, arguments);
  expandAppRootInEnvironment(settings.bundle.bundlePath());

  std::vector<char*> commandLine = buildCommandLine(executablePath, settings.bundle.bundlePath(),
                                                    runtime, classPath, options, programArguments);
  addStartupCacheOptions(commandLine, mainClassIndex(options), settings, runtime.chosen);
  return handOff(runtime, commandLine);
}

}  // namespace launch
