#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "discovery/runtime_system.h"
#include "launch/bundle.h"
#include "launch/command_line.h"
#include "launch/handoff_plan.h"
#include "launch/jar_cache.h"
#include "launch/jvm_options.h"
#include "launch/one_instance.h"
#include "launch/runtime_choice.h"
#include "launch/startup_cache.h"

/// The launch as a plan: everything it will do, worked out before anything is done, as one
/// ordered list of steps. Making a plan only reads (the bundle, the environment, the user's
/// folders and defaults, the installed runtimes): it changes no folder, copies nothing, sets no
/// variable, looks for no running instance and loads no library. The launch carries the steps
/// out in their order; `appbundle inspect` prints them.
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

/// The steps of a launch, each with what carrying it out needs.
namespace step {
struct TraceLine {
  std::string text;
};
struct OneInstance {  // a confirmed hand-over to the running instance ends the launch
  OneInstancePlan instance;
};
struct ChangeDirectory {
  std::string folder;
};
struct PrivilegedRestart {  // a confirmed restart ends the launch
  std::string command;
};
struct LoadRuntime {  // the plan's runtime: load its library and resolve JLI_Launch
};
struct CacheJar {
  JarCachePlan cache;
};
struct CrashReportFolder {  // made for the user alone
  std::string folder;
};
struct ChangeEnvironment {
  EnvironmentChanges changes;
};
struct StartupCache {
  StartupCachePlan cache;
};
struct HandOff {  // trace the command line, count the hand-off, call JLI_Launch
  CommandLine commandLine;
  /// The options as gathered, before they were expanded into the command line.
  JvmOptions options;
  bool defaultArguments = false;  // the launch had none: JVMDefaultArguments
};
struct Failure {  // the launch failure the plan ends with
  base::Failure failure;
};
}  // namespace step

using LaunchStep =
    std::variant<step::TraceLine, step::OneInstance, step::ChangeDirectory, step::PrivilegedRestart,
                 step::LoadRuntime, step::CacheJar, step::CrashReportFolder,
                 step::ChangeEnvironment, step::StartupCache, step::HandOff, step::Failure>;

struct LaunchPlan {
  explicit LaunchPlan(Bundle planned) : bundle(std::move(planned)) {}

  Bundle bundle;
  /// The trace flag for the launch: the entry's, or JVMDebug on a later entry.
  bool tracing = false;
  /// What the launch does, in order: its log lines and its effects among them.
  std::vector<LaunchStep> steps;

  /// What planning decided on the way, besides the steps: the runtime (also one that would not
  /// load, which the failure then names), the main class (absent for a main module that names
  /// none) and JVMMainModule.
  std::optional<RuntimePlan> runtime;
  std::optional<std::string> mainClass;
  std::optional<std::string> mainModule;

  /// The first step of that kind; null when the plan has none.
  template <class Step>
  const Step* find() const {
    for (const LaunchStep& planned : steps) {
      if (const Step* found = std::get_if<Step>(&planned)) return found;
    }
    return nullptr;
  }
  const base::Failure* failure() const {
    const step::Failure* failed = find<step::Failure>();
    return failed ? &failed->failure : nullptr;
  }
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
