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

std::optional<int> PlanCarrier::carryOut() {
  while (stepsDone_ < plan_.steps.size()) {
    if (std::optional<int> result = perform(plan_.steps[stepsDone_++])) return result;
  }
  // The lines still to be planned are written as the plan's trace flag says.
  isDebugging = plan_.tracing;
  return std::nullopt;
}

std::optional<int> PlanCarrier::perform(const LaunchStep& planned) {
  struct Performer {
    PlanCarrier& carrier;

    std::optional<int> operator()(const step::TraceLine& line) {
      platform::writeLogLine(line.text);
      return std::nullopt;
    }
    std::optional<int> operator()(const step::OneInstance& step) {
      return carryOutOneInstance(step.instance, true);
    }
    std::optional<int> operator()(const step::ChangeDirectory& step) {
      platform::changeDirectory(step.folder);
      return std::nullopt;
    }
    std::optional<int> operator()(const step::PrivilegedRestart& step) {
      if (carrier.elevation_.runPrivileged(step.command)) return 0;
      return std::nullopt;
    }
    std::optional<int> operator()(const step::LoadRuntime&) {
      carrier.jliLaunch_ = loadRuntime(carrier.plan_.bundle, *carrier.plan_.runtime);
      return std::nullopt;
    }
    std::optional<int> operator()(const step::CacheJar& step) {
      carryOutJarCache(step.cache);
      return std::nullopt;
    }
    std::optional<int> operator()(const step::CrashReportFolder& step) {
      platform::createPrivateDirectory(step.folder);
      return std::nullopt;
    }
    std::optional<int> operator()(const step::ChangeEnvironment& step) {
      for (const auto& [name, value] : step.changes) platform::setEnvironmentVariable(name, value);
      return std::nullopt;
    }
    std::optional<int> operator()(const step::StartupCache& step) {
      // The file in memory that the JVM records into, or none when the cache could not be made
      // after all.
      carrier.startupCacheOptions_ = carryOutStartupCache(step.cache);
      return std::nullopt;
    }
    std::optional<int> operator()(const step::HandOff& step) {
      return handOff(carrier.jliLaunch_, step.commandLine.entries(carrier.startupCacheOptions_));
    }
    std::optional<int> operator()(const step::Failure& step) {
      const LaunchFailure& failure = step.failure;
      throw base::Exception(failure.kind, failure.reason, failure.details);
    }
  };
  return std::visit(Performer{*this}, planned);
}

int launch(const char* executablePath, int argumentCount, char** arguments,
           std::optional<HandoffPlan> firstImagePlan, const LaunchSystem& system) {
  MainBundle main = takeMainBundle();
  LaunchInputs inputs;
  // The plan the first image handed over with the settings, or the one this process made as the
  // first image.
  inputs.handoffPlan = main.plan ? std::move(main.plan) : std::move(firstImagePlan);
  inputs.executablePath = executablePath != nullptr ? executablePath : "";
  if (argumentCount > 0 && arguments != nullptr) {
    inputs.programArguments.assign(arguments, arguments + argumentCount);
  }
  inputs.executableName = platform::executableName();
  if (base::Result<std::string> file = platform::executablePath()) inputs.executableFile = *file;
  inputs.tracing = isDebugging;
  inputs.launchCount = launchCount;
  inputs.userId = platform::realUserId();

  LaunchPlan plan = planPreamble(std::move(main.bundle), inputs);
  PlanCarrier carrier(plan, system.elevation);
  if (std::optional<int> restarted = carrier.carryOut()) return *restarted;
  planHandOff(plan, inputs, system.runtimes);
  return carrier.carryOut().value_or(0);
}

}  // namespace launch
