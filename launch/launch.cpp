#include "launch/launch.h"

#include "base/exception.h"
#include "launch/command_line.h"
#include "launch/one_instance.h"
#include "launch/process_state.h"
#include "launch/startup_cache_run.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/process.h"

namespace launch {

const LaunchSystem& installedLaunchSystem() {
  static const platform::PolkitElevation elevation;
  static const LaunchSystem system{discovery::installedSystem(), elevation};
  return system;
}

void PlanCarrier::writeLinesBefore(std::size_t end) {
  for (; linesWritten_ < end && linesWritten_ < plan_.lines.size(); ++linesWritten_) {
    platform::writeLogLine(plan_.lines[linesWritten_]);
  }
}

std::optional<int> PlanCarrier::carryOut() {
  while (actionsDone_ < plan_.actions.size()) {
    const PlannedAction& planned = plan_.actions[actionsDone_++];
    writeLinesBefore(planned.linesBefore);
    if (std::optional<int> result = perform(planned.action)) return result;
  }
  writeLinesBefore(plan_.lines.size());
  // The lines still to be planned are written as the plan's trace flag says.
  isDebugging = plan_.tracing;
  return std::nullopt;
}

std::optional<int> PlanCarrier::perform(LaunchAction action) {
  switch (action) {
    case LaunchAction::ChangeDirectory:
      platform::changeDirectory(*plan_.workingDirectory);
      break;
    case LaunchAction::PrivilegedRestart:
      if (elevation_.runPrivileged(*plan_.privilegedCommand)) return 0;
      break;
    case LaunchAction::LoadRuntime:
      jliLaunch_ = loadRuntime(plan_.bundle, *plan_.runtime);
      break;
    case LaunchAction::CacheJar:
      carryOutJarCache(*plan_.jarCache);
      break;
    case LaunchAction::ChangeEnvironment:
      for (const auto& [name, value] : plan_.environmentChanges) {
        platform::setEnvironmentVariable(name, value);
      }
      break;
    case LaunchAction::StartupCache:
      startupCacheOptions_ = carryOutStartupCache(*plan_.startupCache);
      break;
    case LaunchAction::CrashReportFolder:
      platform::createPrivateDirectory(*plan_.options->crashReportFolder);
      break;
    case LaunchAction::Fail: {
      const LaunchFailure& failure = *plan_.failure;
      throw base::Exception(failure.kind, failure.reason, failure.details);
    }
    case LaunchAction::HandOff: {
      if (!plan_.startupCache || startupCacheOptions_ == plan_.startupCache->options) {
        return handOff(jliLaunch_, plan_.commandLine);
      }
      // The start-up cache's options as carrying it out made them: the file in memory that
      // the JVM records into, or none when the cache could not be made after all.
      std::vector<std::string> commandLine = plan_.commandLine;
      auto options = commandLine.begin() + kFixedEntryCount;
      options = commandLine.erase(options,
                                  options + static_cast<long>(plan_.startupCache->options.size()));
      commandLine.insert(options, startupCacheOptions_.begin(), startupCacheOptions_.end());
      return handOff(jliLaunch_, commandLine);
    }
  }
  return std::nullopt;
}

int launch(const char* executablePath, int argumentCount, char** arguments,
           const LaunchSystem& system) {
  MainBundle main = takeMainBundle();
  Bundle& bundle = main.bundle;
  if (std::optional<int> handedOver = runAsOneInstance(bundle, argumentCount, arguments, true)) {
    return *handedOver;
  }
  LaunchInputs inputs;
  inputs.handoffPlan = std::move(main.plan);
  inputs.executablePath = executablePath != nullptr ? executablePath : "";
  if (argumentCount > 0 && arguments != nullptr) {
    inputs.programArguments.assign(arguments, arguments + argumentCount);
  }
  inputs.executableName = platform::executableName();
  inputs.executableFile = platform::executablePath();
  inputs.tracing = isDebugging;
  inputs.launchCount = launchCount;
  inputs.userId = platform::realUserId();

  LaunchPlan plan = planPreamble(std::move(bundle), inputs);
  PlanCarrier carrier(plan, system.elevation);
  if (std::optional<int> restarted = carrier.carryOut()) return *restarted;
  planHandOff(plan, inputs, system.runtimes);
  return carrier.carryOut().value_or(0);
}

}  // namespace launch
