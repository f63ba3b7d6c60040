/*
 * Runs a launch from taking the main bundle to handing over to the Java runtime. The work is split
 * into planning, which fills a list of steps, and PlanCarrier, which performs them one by one.
 * This happens twice: the preamble is planned and carried out first, and the remaining steps are
 * planned only if it neither failed nor ended the launch. The carrier keeps what one step leaves
 * for a later one, namely the loaded launch function and the startup cache's options.
 */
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
  // `elevation` is declared first because `system` is built from it. Both are made on the first
  // call and last until the process ends.
  static const platform::PolkitElevation elevation;
  static const LaunchSystem system{discovery::installedSystem(), elevation};
  return system;
}

PlanCarrier::Outcome PlanCarrier::carryOut() {
  while (stepsDone_ < plan_.steps.size()) {
    // The counter moves on before the step runs, so no step is performed twice, and a second
    // carryOut() starts with the steps added since the first.
    Outcome outcome = perform(plan_.steps[stepsDone_++]);
    // An outcome has three forms: a failure, an exit code, or an empty optional meaning go on. The
    // second test asks whether a code is present, not whether it is nonzero, so an exit code of 0
    // stops here too.
    if (!outcome || *outcome) return outcome;
  }
  // The lines still to be planned are written as the plan's trace flag says.
  isDebugging = plan_.tracing;
  return goOn();
}

PlanCarrier::Outcome PlanCarrier::goOn() {
  return std::optional<int>();
}

PlanCarrier::Outcome PlanCarrier::perform(const LaunchStep& planned) {
  struct Performer {
    PlanCarrier& carrier;

    Outcome operator()(const step::TraceLine& line) {
      platform::writeLogLine(line.text);
      return goOn();
    }
    Outcome operator()(const step::OneInstance& step) {
      // The result is passed on as it is, so this step can end the launch or let it continue.
      return carryOutOneInstance(step.instance, true);
    }
    Outcome operator()(const step::ChangeDirectory& step) {
      platform::changeDirectory(step.folder);
      return goOn();
    }
    Outcome operator()(const step::PrivilegedRestart& step) {
      // When the privileged command ran, this process is finished and ends with 0; otherwise the
      // launch goes on with the next step.
      if (carrier.elevation_.runPrivileged(step.command)) return std::optional<int>(0);
      return goOn();
    }
    // Must come before the HandOff step, which calls the function stored here. The plan must
    // already have a runtime, as it is dereferenced without a test.
    Outcome operator()(const step::LoadRuntime&) {
      base::Result<platform::JliLaunchFunction> loaded =
          loadRuntime(carrier.plan_.bundle, *carrier.plan_.runtime);
      if (!loaded) return loaded.failure();
      carrier.jliLaunch_ = *loaded;
      return goOn();
    }
    Outcome operator()(const step::CacheJar& step) {
      carryOutJarCache(step.cache);
      return goOn();
    }
    Outcome operator()(const step::CrashReportFolder& step) {
      platform::createPrivateDirectory(step.folder);
      return goOn();
    }
    Outcome operator()(const step::ChangeEnvironment& step) {
      for (const auto& [name, value] : step.changes) platform::setEnvironmentVariable(name, value);
      return goOn();
    }
    // Has to run before HandOff, which puts the options stored here among the command line's
    // entries.
    Outcome operator()(const step::StartupCache& step) {
      // The file in memory that the JVM records into, or none when the cache could not be made
      // after all.
      carrier.startupCacheOptions_ = carryOutStartupCache(step.cache);
      return goOn();
    }
    Outcome operator()(const step::HandOff& step) {
      return std::optional<int>(
          handOff(carrier.jliLaunch_, step.commandLine.entries(carrier.startupCacheOptions_)));
    }
    // A failure foreseen in planning is a step like the others, so the steps before it, such as
    // trace lines, are still carried out.
    Outcome operator()(const step::Failure& step) { return step.failure; }
  };
  // std::visit needs a handler for each kind of step, so a new kind without one does not compile.
  return std::visit(Performer{*this}, planned);
}

base::Result<int> launch(const char* executablePath, int argumentCount, char** arguments,
                         std::optional<HandoffPlan> firstImagePlan, const LaunchSystem& system) {
  base::Result<MainBundle> taken = takeMainBundle();
  if (!taken) return taken.failure();
  MainBundle& main = *taken;
  LaunchInputs inputs;
  // The plan the first image handed over with the settings, or the one this process made as the
  // first image.
  inputs.handoffPlan = main.plan ? std::move(main.plan) : std::move(firstImagePlan);
  inputs.executablePath = executablePath != nullptr ? executablePath : "";
  // A count of zero or a null array leaves the program arguments empty.
  if (argumentCount > 0 && arguments != nullptr) {
    inputs.programArguments.assign(arguments, arguments + argumentCount);
  }
  inputs.executableName = platform::executableName();
  // Failing to find the executable's path does not stop the launch; the field just keeps its
  // initial value.
  if (base::Result<std::string> file = platform::executablePath()) inputs.executableFile = *file;
  // Copied now because carryOut() may change isDebugging: the second planning still sees the value
  // the launch began with.
  inputs.tracing = isDebugging;
  inputs.launchCount = launchCount;
  inputs.userId = platform::realUserId();

  LaunchPlan plan = planPreamble(std::move(main.bundle), inputs);
  // One carrier serves both rounds. A new one would start counting at the first step and perform
  // the preamble again.
  PlanCarrier carrier(plan, system.elevation);
  PlanCarrier::Outcome preamble = carrier.carryOut();
  if (!preamble) return preamble.failure();
  // An exit code from the preamble ends the launch before any runtime work is planned.
  if (*preamble) return **preamble;
  planHandOff(plan, inputs, system.runtimes);
  PlanCarrier::Outcome rest = carrier.carryOut();
  if (!rest) return rest.failure();
  // If the steps run out without an exit code, the launch counts as successful and gives 0.
  return rest->value_or(0);
}

}  // namespace launch
