#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "appbundle/dry_run.h"
#include "appbundle/tool.h"
#include "discovery/installed_runtimes.h"
#include "launch/info_keys.h"
#include "platform/file_system.h"

namespace appbundle {
namespace {

constexpr const char* kUsage = R"(Usage: appbundle inspect BUNDLE [--json] [-- ARGUMENT...]

Shows what the launcher would do with BUNDLE (an .app folder or its executable), without starting
it: its settings, the runtime, the main class, the class path, the cached jar, the user's option
overrides and the Java command line. Nothing is changed and the runtime library is not loaded.
ARGUMENTs after "--" are the program arguments the launcher would be started with.

  --json   print the same as one JSON document

Exit status: 0 when the launcher would hand off to the Java runtime, 1 when it would fail.
)";

using json = nlohmann::ordered_json;

json optional(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

json installedJson(const discovery::InstalledSearch& search) {
  json considered = json::array();
  for (std::size_t i = 0; i < search.considered.size(); ++i) {
    const discovery::ConsideredRuntime& runtime = search.considered[i];
    considered.push_back({{"home", runtime.home},
                          {"version", optional(runtime.version)},
                          {"verdict", discovery::verdictText(runtime.verdict)},
                          {"chosen", search.chosen == i}});
  }
  return json{{"required", search.required},
              {"exact", search.exact},
              {"lookedIn", search.lookedIn},
              {"considered", considered}};
}

json runtimeJson(const RuntimeReport& runtime) {
  const launch::ChosenRuntime& chosen = runtime.chosen;
  json installed = chosen.installed ? installedJson(*chosen.installed) : json(nullptr);
  return json{
      {"source", chosen.inBundle ? "in-bundle" : "search"},
      {launch::keys::JVMRuntime, optional(runtime.request.runtimeName)},
      {launch::keys::JVMVersion, optional(runtime.request.version)},
      {"jrePreferred", runtime.request.jrePreferred},
      {"jdkPreferred", runtime.request.jdkPreferred},
      {"exact", runtime.request.exact},
      {"bothPreferred", runtime.request.bothPreferred},
      {"inBundleRuntimeDirectory", chosen.inBundleRuntimeDirectory},
      {"libraryPath", optional(chosen.libraryPath)},
      {"home", optional(chosen.home)},
      {"absoluteRuntimePath", optional(chosen.absoluteRuntimePath)},
      {"LD_LIBRARY_PATH", optional(runtime.libraryPathVariable)},
      {"loads", !runtime.libraryProblem},
      {"problem", optional(runtime.libraryProblem)},
      {"installedRuntimes", installed},
  };
}

json manifestClassPathJson(const std::vector<ManifestClassPathReport>& reports) {
  json list = json::array();
  for (const ManifestClassPathReport& report : reports) {
    json named = json::array();
    for (const NamedJar& entry : report.named) {
      named.push_back(
          {{"text", entry.text}, {"path", optional(entry.path)}, {"exists", entry.exists}});
    }
    list.push_back({{"jar", report.jar}, {"names", named}});
  }
  return list;
}

void printManifestClassPaths(const std::vector<ManifestClassPathReport>& reports) {
  for (const ManifestClassPathReport& report : reports) {
    std::printf("Class-Path of %s's manifest:\n", report.jar.c_str());
    for (const NamedJar& entry : report.named) {
      std::printf("  %s -> %s%s\n", entry.text.c_str(),
                  entry.path.value_or("(not a local file)").c_str(),
                  entry.path && !entry.exists ? " (missing)" : "");
    }
  }
}

json toJson(const DryRun& run) {
  json document{{"bundle", run.bundlePath},
                {"executable", run.executable},
                {"infoPlist", run.infoPlist},
                {"handsOff", run.handsOff()}};
  json settings = json::array();
  for (const SettingReport& setting : run.settings) {
    settings.push_back({{"key", setting.key},
                        {"kind", setting.kind},
                        {"value", setting.value},
                        {"warning", optional(setting.warning)}});
  }
  document["settings"] = settings;
  document["workingDirectory"] = {{"path", optional(run.workingDirectory)},
                                  {"exists", run.workingDirectoryExists}};
  document["privilegedRestart"] = run.privilegedRestart;
  document["runtime"] = run.runtime ? runtimeJson(*run.runtime) : json(nullptr);
  document["mainClass"] = {{"name", optional(run.mainClass)},
                           {"heldBy", optional(run.mainClassHolder)},
                           {"problem", optional(run.mainClassProblem)}};
  json classPath = json::array();
  for (const ClassPathEntryReport& entry : run.classPath) {
    classPath.push_back(
        {{"path", entry.path}, {"exists", entry.exists}, {"note", optional(entry.note)}});
  }
  document["classPath"] = classPath;
  document["manifestClassPath"] = manifestClassPathJson(run.manifestClassPaths);
  if (run.jarCache) {
    const launch::JarCachePlan& cache = *run.jarCache;
    document["cachedJar"] = {{"applicationJar", cache.applicationJar},
                             {"cachedJar", cache.cachedJar},
                             {"readable", cache.readable},
                             {"wouldCopy", cache.readable && cache.copies()}};
  } else {
    document["cachedJar"] = nullptr;
  }
  json overrides = json::array();
  for (const OverrideReport& entry : run.defaultOptionOverrides) {
    overrides.push_back(
        {{"key", entry.key}, {"value", entry.value}, {"replaces", optional(entry.replaces)}});
  }
  document["defaultOptionOverrides"] = overrides;
  json environment = json::object();
  for (const auto& [name, value] : run.environmentChanges) environment[name] = value;
  document["environmentChanges"] = environment;
  document["commandLine"] = run.commandLine;
  document["failure"] =
      run.failure ? json{{"reason", *run.failure}, {"details", optional(run.failureDetails)}}
                  : json(nullptr);
  return document;
}

void printRuntime(const RuntimeReport& runtime) {
  const launch::ChosenRuntime& chosen = runtime.chosen;
  if (chosen.inBundle) {
    std::printf("Runtime: in the bundle, %s\n", chosen.inBundleRuntimeDirectory.c_str());
  } else {
    std::printf(
        "Runtime: found by the search (JVMVersion %s%s)\n",
        runtime.request.version ? ("\"" + *runtime.request.version + "\"").c_str() : "absent",
        runtime.request.exact ? ", exactly" : "");
  }
  if (runtime.request.bothPreferred) {
    std::printf("  JREPreferred and JDKPreferred are both set, so neither counts\n");
  }
  if (const auto& search = chosen.installed) {
    std::printf("  installed runtimes considered, for Java %d%s:\n", search->required,
                search->exact ? " exactly" : " or later");
    if (search->considered.empty()) std::printf("    (none found)\n");
    for (std::size_t i = 0; i < search->considered.size(); ++i) {
      std::printf("    %s: %s%s\n", search->considered[i].home.c_str(),
                  search->considered[i].describe().c_str(), search->chosen == i ? " (chosen)" : "");
    }
    std::string places;
    for (const std::string& place : search->lookedIn)
      places += (places.empty() ? "" : ", ") + place;
    std::printf("    looked in: %s\n", places.c_str());
  }
  std::printf("  library: %s\n", chosen.libraryPath.value_or("(none)").c_str());
  if (chosen.home) std::printf("  home: %s\n", chosen.home->c_str());
  std::printf("  LD_LIBRARY_PATH: %s\n",
              runtime.libraryPathVariable.value_or("(removed by the relaunch)").c_str());
  std::printf("  loads: %s\n", runtime.libraryProblem
                                   ? ("no, " + *runtime.libraryProblem).c_str()
                                   : "yes, an ELF shared object for this machine with JLI_Launch");
}

void printText(const DryRun& run) {
  std::printf("Bundle: %s\nExecutable: %s\n", run.bundlePath.c_str(), run.executable.c_str());
  std::printf("Settings (%s):\n", run.infoPlist.c_str());
  if (run.settings.empty()) std::printf("  (none)\n");
  for (const SettingReport& setting : run.settings) {
    std::printf("  %s (%s) = %s\n", setting.key.c_str(), setting.kind.c_str(),
                setting.value.c_str());
    if (setting.warning) std::printf("    warning: %s\n", setting.warning->c_str());
  }
  if (run.workingDirectory) {
    std::printf("Working directory: %s%s\n", run.workingDirectory->c_str(),
                run.workingDirectoryExists ? "" : " (missing: the launch stays where it is)");
  }
  if (run.privilegedRestart) {
    std::printf("Privileged restart: would be asked for first (JVMRunPrivileged)\n");
  }
  if (run.runtime) printRuntime(*run.runtime);
  if (run.mainClass) {
    std::printf("Main class: %s\n", run.mainClass->c_str());
    if (run.mainClassHolder) std::printf("  held by %s\n", run.mainClassHolder->c_str());
    if (run.mainClassProblem) std::printf("  error: %s\n", run.mainClassProblem->c_str());
  }
  if (run.jarCache) {
    const launch::JarCachePlan& cache = *run.jarCache;
    std::printf("Cached jar: %s\n", cache.cachedJar.c_str());
    std::printf("  %s\n", !cache.readable
                              ? ("not made: cannot read " + cache.applicationJar).c_str()
                          : cache.copies() ? ("would copy " + cache.applicationJar).c_str()
                                           : "up to date");
  }
  if (!run.commandLine.empty() || !run.classPath.empty()) {
    std::printf("Class path:\n");
    for (const ClassPathEntryReport& entry : run.classPath) {
      std::printf("  %s%s%s\n", entry.path.c_str(), entry.exists ? "" : " (missing)",
                  entry.note ? (" (" + *entry.note + ")").c_str() : "");
    }
  }
  printManifestClassPaths(run.manifestClassPaths);
  for (const OverrideReport& entry : run.defaultOptionOverrides) {
    std::printf("User override of default option %s: %s (%s)\n", entry.key.c_str(),
                entry.value.c_str(),
                entry.replaces ? ("instead of " + *entry.replaces).c_str() : "added");
  }
  for (const auto& [name, value] : run.environmentChanges) {
    std::printf("Environment: %s would become %s\n", name.c_str(), value.c_str());
  }
  if (!run.commandLine.empty()) {
    std::printf("Command line:\n");
    for (std::size_t i = 0; i < run.commandLine.size(); ++i) {
      std::printf("  Arg %zu: '%s'\n", i, run.commandLine[i].c_str());
    }
  }
  if (run.failure) {
    std::printf("The launch would fail: %s\n", run.failure->c_str());
    if (run.failureDetails) std::printf("%s\n", run.failureDetails->c_str());
  } else {
    std::printf("The launcher would hand off to JLI_Launch.\n");
  }
}

}  // namespace

int runInspect(const Arguments& arguments) {
  std::optional<std::string> bundle;
  bool asJson = false;
  std::vector<std::string> programArguments;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      programArguments.assign(arguments.begin() + static_cast<long>(i) + 1, arguments.end());
      break;
    }
    if (argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--json") {
      asJson = true;
    } else if (argument.starts_with("-") || bundle) {
      std::fprintf(stderr, "appbundle inspect: unexpected argument '%s'\n%s", argument.c_str(),
                   "Try 'appbundle inspect --help'.\n");
      return 2;
    } else {
      bundle = argument;
    }
  }
  if (!bundle) {
    std::fputs("appbundle inspect: which bundle?\nTry 'appbundle inspect --help'.\n", stderr);
    return 2;
  }
  if (platform::entryStatus(*bundle).kind == platform::EntryKind::Missing) {
    std::fprintf(stderr, "appbundle inspect: %s: no such bundle\n", bundle->c_str());
    return 1;
  }
  DryRun run = dryRunLaunch(*bundle, programArguments);
  if (asJson) {
    // File names need not be UTF-8: such bytes are replaced rather than refused.
    std::cout << toJson(run).dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    printText(run);
  }
  return run.handsOff() ? 0 : 1;
}

}  // namespace appbundle
