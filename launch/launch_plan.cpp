#include "launch/launch_plan.h"

#include "base/exception.h"
#include "launch/class_path.h"
#include "launch/info_keys.h"
#include "launch/preamble.h"
#include "launch/program_arguments.h"
#include "platform/log.h"
#include "platform/process.h"

namespace launch {
namespace {

// Adds the steps to a plan while planning writes its log lines: each line the planning writes
// (on this thread) becomes a trace line step, in its place among the effects.
class StepRecorder {
 public:
  explicit StepRecorder(LaunchPlan& plan) : plan_(plan), recording_(lines_) {}
  ~StepRecorder() { takeLines(); }
  StepRecorder(const StepRecorder&) = delete;
  StepRecorder& operator=(const StepRecorder&) = delete;

  void add(LaunchStep step) {
    takeLines();
    plan_.steps.push_back(std::move(step));
  }
  void fail(base::Failure failure) { add(step::Failure{std::move(failure)}); }

 private:
  void takeLines() {
    for (std::string& line : lines_) plan_.steps.push_back(step::TraceLine{std::move(line)});
    lines_.clear();
  }

  LaunchPlan& plan_;
  std::vector<std::string> lines_;
  platform::LogRecording recording_;
};

void traceRuntime(const ChosenRuntime& chosen) {
  if (chosen.inBundle) {
    platform::nsLog("Java Runtime Path (relative): '%@'", chosen.inBundleRuntimeDirectory);
  } else {
    platform::nsLog("Java Runtime Dylib Path: '%@'", convertRelativeFilePath(chosen.libraryPath));
  }
  platform::nsLog("Java Runtime Path (absolute): '%@'", chosen.absoluteRuntimePath);
}

// The steps after the preamble, in the launch's order, or the failure that ends them.
base::Result<void> planSteps(LaunchPlan& plan, StepRecorder& steps, const LaunchInputs& inputs,
                             const discovery::RuntimeSystem& runtimes, const LibraryCheck& check) {
  const Bundle& bundle = plan.bundle;
  bool trace = plan.tracing;

  RuntimeRequest request = readRuntimeRequest(bundle);
  if (request.bothPreferred) {
    platform::nsLog("Specifying both JRE- and JDK-preferred means neither is preferred");
  }
  const HandoffPlan* handed = inputs.handoffPlan && inputs.handoffPlan->request == request &&
                                      inputs.handoffPlan->tracing == trace
                                  ? &*inputs.handoffPlan
                                  : nullptr;
  if (handed) {
    // The first image searched: its search's lines stand here, as this image's own would.
    for (const std::string& line : handed->searchLines) platform::writeLogLine(line);
  }
  const RuntimePlan& runtime =
      plan.runtime.emplace(handed ? assessRuntime(request, handed->runtime, check)
                                  : planRuntime(bundle, request, runtimes, trace, check));
  const ChosenRuntime& chosen = runtime.chosen;
  if (trace) traceRuntime(chosen);
  if (runtime.libraryProblem) {
    return base::Failure{base::FailureKind::JavaLaunch, loadFailureReason(bundle, request),
                         loadFailureDetails(runtime, *runtime.libraryProblem)};
  }
  steps.add(step::LoadRuntime{});

  base::Result<std::optional<std::string>> mainClass = requireMainClass(bundle, trace);
  if (!mainClass) return mainClass.failure();
  plan.mainClass = std::move(*mainClass);
  plan.mainModule = bundle.stringSetting(keys::JVMMainModule);
  std::optional<std::string> bundleName = bundle.stringSetting(keys::CFBundleName);
  std::optional<std::string> workingDirectory;
  if (const auto* change = plan.find<step::ChangeDirectory>()) workingDirectory = change->folder;
  std::optional<std::string> cachedJar;
  if (bundle.hasSetting(keys::JVMApplicationBundle)) {
    std::optional<JarCachePlan> jarCache =
        planApplicationJarCache(bundle, bundleName, javaDirectoryOf(bundle), inputs.executableName);
    if (jarCache) {
      cachedJar = jarCache->classPathEntry();
      steps.add(step::CacheJar{std::move(*jarCache)});
    }
  }
  base::Result<std::vector<std::string>> classPath =
      classPathOf(bundle, cachedJar, chosen.classPathRuntime, trace);
  if (!classPath) return classPath.failure();
  std::vector<std::string> modulePath = modulePathOf(bundle, chosen.classPathRuntime, trace);
  JvmOptions options = gatherJvmOptions(bundle, chosen.absoluteRuntimePath, chosen.home);
  if (options.crashReportFolder) steps.add(step::CrashReportFolder{*options.crashReportFolder});
  std::vector<std::string> programArguments = keptProgramArguments(bundle, inputs.programArguments);
  bool defaultArguments = false;
  if (programArguments.empty()) {
    programArguments = defaultProgramArguments(bundle);
    defaultArguments = !programArguments.empty();
  }
  EnvironmentChanges environmentChanges = appRootExpansions(bundle.bundlePath());
  if (!environmentChanges.empty()) steps.add(step::ChangeEnvironment{environmentChanges});

  // A variable as the application will see it: with "$APP_ROOT" in its value expanded.
  const EnvironmentLookup environment = [&environmentChanges](const std::string& name) {
    for (const auto& [changed, value] : environmentChanges) {
      if (changed == name) return std::optional<std::string>(value);
    }
    return platform::environmentVariable(name);
  };
  CommandLine commandLine = buildCommandLine(
      inputs.executablePath, bundle.bundlePath(), chosen.inBundleRuntimeDirectory,
      std::move(*classPath), std::move(modulePath), mainEntry(plan.mainModule, plan.mainClass),
      options, std::move(programArguments), environment, trace);
  StartupCacheContext context{bundle,
                              bundleName,
                              chosen,
                              environmentChanges,
                              inputs.executableName,
                              workingDirectory,
                              inputs.launchCount,
                              commandLine.modulePath.empty() ? 0u : 1u};
  std::optional<StartupCachePlan> startupCache = planStartupCache(commandLine, context);
  if (startupCache) {
    commandLine.cacheOptions = startupCache->options;
    steps.add(step::StartupCache{std::move(*startupCache)});
  }
  steps.add(step::HandOff{std::move(commandLine), std::move(options), defaultArguments});
  return {};
}

}  // namespace

LaunchPlan planPreamble(Bundle bundle, const LaunchInputs& inputs) {
  LaunchPlan plan(std::move(bundle));
  StepRecorder steps(plan);
  // The running instance takes the launch before anything else is done, with the settings the
  // bundle itself gives.
  if (std::optional<OneInstancePlan> instance =
          planOneInstance(plan.bundle, inputs.programArguments, inputs.launchCount)) {
    steps.add(step::OneInstance{std::move(*instance)});
  }
  // Each of the bundle's executables reads the settings of its own name over the bundle's.
  plan.bundle.applyLauncherSettings(inputs.executableName);
  const Bundle& app = plan.bundle;
  plan.tracing = inputs.tracing;
  // Decided by the flag as the entry set it, before JVMDebug may turn it on.
  if (plan.tracing) {
    platform::nsLog("Bundle Name '%@'", app.stringSetting(keys::CFBundleIdentifier));
  }
  if (const auto& error = app.infoDictionaryError()) {
    steps.fail(base::Failure{base::FailureKind::JavaLaunch, *error});
    return plan;
  }
  if (!plan.tracing && inputs.launchCount > 0) plan.tracing = app.boolSetting(keys::JVMDebug);

  std::optional<std::string> bundleName = app.stringSetting(keys::CFBundleName);
  if (plan.tracing) platform::nsLog("Loading Application: '%@'", bundleName);
  std::optional<std::string> workingDirectory = plannedWorkingDirectory(app);
  if (plan.tracing) {
    platform::nsLog("Working Directory: '%@'", convertRelativeFilePath(workingDirectory));
  }
  if (workingDirectory) steps.add(step::ChangeDirectory{*workingDirectory});

  if (std::optional<std::string> command =
          privilegedRestartCommand(app, inputs.userId, inputs.executableFile)) {
    steps.add(step::PrivilegedRestart{std::move(*command)});
  }
  return plan;
}

void planHandOff(LaunchPlan& plan, const LaunchInputs& inputs,
                 const discovery::RuntimeSystem& runtimes, const LibraryCheck& check) {
  if (plan.failure()) return;
  StepRecorder steps(plan);
  base::Result<void> planned = planSteps(plan, steps, inputs, runtimes, check);
  if (!planned) steps.fail(planned.failure());
}

LaunchPlan planLaunch(Bundle bundle, const LaunchInputs& inputs,
                      const discovery::RuntimeSystem& runtimes, const LibraryCheck& check) {
  LaunchPlan plan = planPreamble(std::move(bundle), inputs);
  planHandOff(plan, inputs, runtimes, check);
  return plan;
}

}  // namespace launch
