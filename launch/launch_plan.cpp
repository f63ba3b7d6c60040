#include "launch/launch_plan.h"

#include "base/exception.h"
#include "launch/class_path.h"
#include "launch/command_line.h"
#include "launch/info_keys.h"
#include "launch/preamble.h"
#include "launch/program_arguments.h"
#include "platform/log.h"
#include "platform/process.h"

namespace launch {
namespace {

void act(LaunchPlan& plan, LaunchAction action) {
  plan.actions.push_back({action, plan.lines.size()});
}

void fail(LaunchPlan& plan, const base::Exception& failure) {
  plan.failure = LaunchFailure{failure.kind(), failure.reason(), failure.details()};
  act(plan, LaunchAction::Fail);
}

void traceRuntime(const ChosenRuntime& chosen) {
  if (chosen.inBundle) {
    platform::nsLog("Java Runtime Path (relative): '%@'", chosen.inBundleRuntimeDirectory);
  } else {
    platform::nsLog("Java Runtime Dylib Path: '%@'", convertRelativeFilePath(chosen.libraryPath));
  }
  platform::nsLog("Java Runtime Path (absolute): '%@'", chosen.absoluteRuntimePath);
}

// The steps after the preamble, in the launch's order; a failure leaves by its exception.
void planSteps(LaunchPlan& plan, const LaunchInputs& inputs,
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
    throw base::Exception(base::FailureKind::JavaLaunch, loadFailureReason(bundle, request),
                          loadFailureDetails(runtime, *runtime.libraryProblem));
  }
  act(plan, LaunchAction::LoadRuntime);

  plan.mainClass = requireMainClass(bundle, trace);
  plan.mainModule = bundle.stringSetting(keys::JVMMainModule);
  std::optional<std::string> cachedJar;
  if (bundle.hasSetting(keys::JVMApplicationBundle)) {
    plan.jarCache = planApplicationJarCache(bundle, plan.bundleName, javaDirectoryOf(bundle),
                                            inputs.executableName);
    if (plan.jarCache) {
      act(plan, LaunchAction::CacheJar);
      cachedJar = plan.jarCache->classPathEntry();
    }
  }
  plan.classPathOption = classPathOption(bundle, cachedJar, chosen.classPathRuntime, trace);
  plan.modulePathOption = modulePathOption(bundle, chosen.classPathRuntime, trace);
  JvmOptions& options =
      plan.options.emplace(gatherJvmOptions(bundle, chosen.absoluteRuntimePath, chosen.home));
  if (plan.modulePathOption) options.moduleOptions.push_back(*plan.modulePathOption);
  if (options.crashReportFolder) act(plan, LaunchAction::CrashReportFolder);
  plan.programArguments = keptProgramArguments(bundle, inputs.programArguments);
  if (plan.programArguments.empty()) {
    plan.programArguments = defaultProgramArguments(bundle);
    plan.defaultArguments = !plan.programArguments.empty();
  }
  plan.environmentChanges = appRootExpansions(bundle.bundlePath());
  if (!plan.environmentChanges.empty()) act(plan, LaunchAction::ChangeEnvironment);

  // A variable as the application will see it: with "$APP_ROOT" in its value expanded.
  const EnvironmentLookup environment = [&plan](const std::string& name) {
    for (const auto& [changed, value] : plan.environmentChanges) {
      if (changed == name) return std::optional<std::string>(value);
    }
    return platform::environmentVariable(name);
  };
  plan.commandLine =
      buildCommandLine(inputs.executablePath, bundle.bundlePath(), chosen.inBundleRuntimeDirectory,
                       *plan.classPathOption, mainEntry(plan.mainModule, plan.mainClass), options,
                       plan.programArguments, environment, trace);
  StartupCacheContext context{bundle,
                              plan.bundleName,
                              chosen,
                              plan.environmentChanges,
                              inputs.executableName,
                              inputs.launchCount,
                              options.moduleOptions.size()};
  plan.startupCache = planStartupCache(plan.commandLine, mainClassIndex(options), context);
  if (plan.startupCache) {
    act(plan, LaunchAction::StartupCache);
    const std::vector<std::string>& cacheOptions = plan.startupCache->options;
    plan.commandLine.insert(plan.commandLine.begin() + kFixedEntryCount, cacheOptions.begin(),
                            cacheOptions.end());
  }
  act(plan, LaunchAction::HandOff);
}

}  // namespace

LaunchPlan planPreamble(Bundle bundle, const LaunchInputs& inputs) {
  LaunchPlan plan(std::move(bundle));
  platform::LogRecording recording(plan.lines);
  // Each of the bundle's executables reads the settings of its own name over the bundle's.
  plan.bundle.applyLauncherSettings(inputs.executableName);
  const Bundle& app = plan.bundle;
  plan.tracing = inputs.tracing;
  // Decided by the flag as the entry set it, before JVMDebug may turn it on.
  if (plan.tracing) {
    platform::nsLog("Bundle Name '%@'", app.stringSetting(keys::CFBundleIdentifier));
  }
  if (const auto& error = app.infoDictionaryError()) {
    fail(plan, base::Exception(base::FailureKind::JavaLaunch, *error));
    return plan;
  }
  if (!plan.tracing && inputs.launchCount > 0) plan.tracing = app.boolSetting(keys::JVMDebug);

  plan.bundleName = app.stringSetting(keys::CFBundleName);
  if (plan.tracing) platform::nsLog("Loading Application: '%@'", plan.bundleName);
  plan.workingDirectory = plannedWorkingDirectory(app);
  if (plan.tracing) {
    platform::nsLog("Working Directory: '%@'", convertRelativeFilePath(plan.workingDirectory));
  }
  if (plan.workingDirectory) act(plan, LaunchAction::ChangeDirectory);

  plan.privilegedRestart = wantsPrivilegedRestart(app, inputs.userId);
  plan.privilegedCommand = privilegedRestartCommand(app, inputs.userId, inputs.executableFile);
  if (plan.privilegedCommand) act(plan, LaunchAction::PrivilegedRestart);
  return plan;
}

void planHandOff(LaunchPlan& plan, const LaunchInputs& inputs,
                 const discovery::RuntimeSystem& runtimes, const LibraryCheck& check) {
  if (plan.failure) return;
  platform::LogRecording recording(plan.lines);
  try {
    planSteps(plan, inputs, runtimes, check);
  } catch (const base::Exception& failure) {
    fail(plan, failure);
  }
}

LaunchPlan planLaunch(Bundle bundle, const LaunchInputs& inputs,
                      const discovery::RuntimeSystem& runtimes, const LibraryCheck& check) {
  LaunchPlan plan = planPreamble(std::move(bundle), inputs);
  planHandOff(plan, inputs, runtimes, check);
  return plan;
}

}  // namespace launch
