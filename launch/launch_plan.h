#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "discovery/runtime_system.h"
#include "launch/bundle.h"
#include "launch/handoff_plan.h"
#include "launch/jar_cache.h"
#include "launch/jvm_options.h"
#include "launch/runtime_choice.h"
#include "launch/startup_cache.h"

/// The launch as a plan: everything it will do, worked out before anything is done. Making a
/// plan only reads (the bundle, the environment, the user's folders and defaults, the installed
/// runtimes): it changes no folder, copies nothing, sets no variable and loads no library. The
/// launch carries the plan out; `appbundle inspect` prints it.
namespace launch {

/// What the entry of `main` hands the launch, and the state of the process the plan reads.
struct LaunchInputs {
  std::string executablePath;                 // argv[0]: the command line's first entry
  std::vector<std::string> programArguments;  // recorded by the first entry of `main`
  std::string executableName;                 // the running executable's file name
  std::optional<std::string> executableFile;  // its path, which the privileged restart starts
  bool tracing = false;                       // the trace flag as the entry set it
  int launchCount = 0;                        // hand-offs already begun in this process
  unsigned userId = 0;                        // the real user
  /// What the launch's first image planned, handed over with the settings: taken in place of
  /// planning the runtime again when it was made for the same request and trace flag.
  std::optional<HandoffPlan> handoffPlan;
};

/// An effect of the launch, at its place among the plan's log lines.
enum class LaunchAction {
  ChangeDirectory,    // to `workingDirectory`
  PrivilegedRestart,  // `privilegedCommand`; a confirmed restart ends the launch
  LoadRuntime,        // load the runtime's library and resolve JLI_Launch
  CacheJar,           // `jarCache`
  ChangeEnvironment,  // `environmentChanges`
  StartupCache,       // `startupCache`
  CrashReportFolder,  // make `options->crashReportFolder`, for the user alone
  Fail,               // raise `failure`
  HandOff,            // trace `commandLine`, count the hand-off, call JLI_Launch
};

struct PlannedAction {
  LaunchAction action;
  std::size_t linesBefore;  // how many of the plan's lines are written before it
};

/// The launch failure the plan ends with.
struct LaunchFailure {
  base::FailureKind kind;
  std::string reason;
  std::string details;
};

struct LaunchPlan {
  explicit LaunchPlan(Bundle planned) : bundle(std::move(planned)) {}

  Bundle bundle;
  /// The trace flag for the launch: the entry's, or JVMDebug on a later entry.
  bool tracing = false;

  // The preamble.
  std::optional<std::string> bundleName;        // CFBundleName
  std::optional<std::string> workingDirectory;  // absent: the current one cannot be told
  bool privilegedRestart = false;               // JVMRunPrivileged, and not run as root
  std::optional<std::string> privilegedCommand;

  // The rest, planned once the preamble is carried out.
  std::optional<RuntimePlan> runtime;
  std::optional<std::string> mainClass;   // absent for a main module that names none
  std::optional<std::string> mainModule;  // JVMMainModule
  std::optional<JarCachePlan> jarCache;
  std::optional<std::string> classPathOption;
  std::optional<std::string> modulePathOption;  // "--module-path=...", from JVMModulePath
  std::optional<JvmOptions> options;
  std::vector<std::string> programArguments;  // those kept, or the bundle's defaults
  bool defaultArguments = false;              // the launch had none: JVMDefaultArguments
  EnvironmentChanges environmentChanges;      // "$APP_ROOT" expanded
  std::optional<StartupCachePlan> startupCache;
  /// The Java command line, the start-up cache's options included.
  std::vector<std::string> commandLine;
  std::optional<LaunchFailure> failure;

  /// The log lines the launch writes, and its effects among them, in order.
  std::vector<std::string> lines;
  std::vector<PlannedAction> actions;
};

/// Plans the preamble: the settings, the trace flag rule, the working directory and the
/// privileged restart. The rest is planned (`planHandOff`) once these are carried out: in the
/// folder the launch changed to, and only when no privileged restart took over.
LaunchPlan planPreamble(Bundle bundle, const LaunchInputs& inputs);

/// Plans the rest: the runtime, the main class, the jar cache, the class path, the options, the
/// program arguments, the environment, the start-up cache and the command line, or the failure
/// that ends the launch first. With a `check`, a runtime library that would not load is that
/// failure; without one, loading it tells.
void planHandOff(LaunchPlan& plan, const LaunchInputs& inputs,
                 const discovery::RuntimeSystem& runtimes, const LibraryCheck& check = nullptr);

/// The whole plan at once, for a caller that carries nothing out: the rest is planned as if a
/// privileged restart were refused, from the caller's own folder.
LaunchPlan planLaunch(Bundle bundle, const LaunchInputs& inputs,
                      const discovery::RuntimeSystem& runtimes,
                      const LibraryCheck& check = nullptr);

}  // namespace launch
