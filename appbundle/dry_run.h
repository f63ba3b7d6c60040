#pragma once

#include <optional>
#include <string>
#include <vector>

#include "appbundle/class_path_jars.h"
#include "discovery/runtime_system.h"
#include "launch/launch_plan.h"

/// The launch as a dry run: the launcher's own plan for a bundle on disk, made as the launch
/// makes it and never carried out. No folder is changed, no jar copied, nothing restarted, no
/// variable set, and the runtime's library is examined but never loaded. Beside the plan, what
/// a user wants to know about it: the settings as written, which entries are there, which one
/// holds the main class.
namespace appbundle {

/// One Info.plist setting as the launch reads it.
struct SettingReport {
  std::string key;
  std::string kind;                    // "string", "array", ...
  std::string value;                   // rendered for people
  std::optional<std::string> warning;  // of the wrong kind, say
};

struct ClassPathEntryReport {
  std::string path;
  bool exists = false;
  std::optional<std::string> note;  // "the cached copy; would be copied from ..."
};

/// The jars that the manifest of a class path jar names (Class-Path), which java adds after it.
struct ManifestClassPathReport {
  std::string jar;
  std::vector<NamedJar> named;
};

/// A user's override of one default option.
struct OverrideReport {
  std::string key;
  std::string value;
  std::optional<std::string> replaces;  // the bundle's own value; absent for a key it lacks
};

/// A JVM option of the command line, expanded, and where it comes from: "bundle",
/// "preferences", the user's options file by its path, "launcher" (the crash report option) or
/// "startup cache".
struct OptionReport {
  std::string option;
  std::string origin;
};

struct DryRun {
  std::string bundlePath;
  std::string executable;  // what argv[0] is taken to be
  std::string infoPlist;
  std::vector<SettingReport> settings;
  /// The bundle's settings as read, before any executable's own were applied; kept only when
  /// AppBundleLaunchers gives some executables settings of their own.
  std::optional<launch::Bundle> bundle;
  /// The launch's plan; it ends early with its failure.
  std::optional<launch::LaunchPlan> plan;
  bool workingDirectoryExists = false;
  /// The endpoint of the running instance that would take this launch (the bundle allows one
  /// instance, and one runs now).
  std::optional<std::string> runningInstance;
  std::optional<std::string> mainClassHolder;   // the class path entry that holds it
  std::optional<std::string> mainClassProblem;  // when no entry holds it
  std::vector<ClassPathEntryReport> classPath;
  std::vector<ClassPathEntryReport> modulePath;  // JVMModulePath's entries, expanded
  /// For each jar the class path reaches whose manifest has a Class-Path, the jars it names.
  std::vector<ManifestClassPathReport> manifestClassPaths;
  std::vector<OverrideReport> defaultOptionOverrides;
  /// The JVM options before the main class, in the command line's order.
  std::vector<OptionReport> options;
  /// The launch failure that would end the launch; the later parts are then missing.
  std::optional<std::string> failure;
  std::optional<std::string> failureDetails;

  bool handsOff() const { return !failure && !runningInstance; }
  bool handsOver() const { return !failure && runningInstance; }
};

/// Runs the dry run over the bundle at `bundle` (a folder, or its executable), as if its
/// executable were started with `programArguments`.
DryRun dryRunLaunch(const std::string& bundle, const std::vector<std::string>& programArguments,
                    const discovery::RuntimeSystem& runtimes = discovery::installedSystem());

/// The dry run of the bundle's executable `name` (one that AppBundleLaunchers gives settings of
/// its own), with the settings that the bundle's own dry run read.
DryRun dryRunAddedLauncher(const DryRun& bundleRun, const std::string& name,
                           const std::vector<std::string>& programArguments,
                           const discovery::RuntimeSystem& runtimes = discovery::installedSystem());

}  // namespace appbundle
