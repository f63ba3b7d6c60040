#include "appbundle/dry_run.h"

#include <cstdio>
#include <exception>
#include <set>
#include <string_view>
#include <unordered_set>

#include "base/strings.h"
#include "formats/jar_file.h"
#include "launch/bundle.h"
#include "launch/command_line.h"
#include "launch/info_keys.h"
#include "launch/one_instance.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/shared_object.h"

namespace appbundle {
namespace {

using formats::PropertyList;

std::string render(const PropertyList& value) {
  switch (value.kind) {
    case PropertyList::Kind::String:
      return "\"" + value.string + "\"";
    case PropertyList::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case PropertyList::Kind::Integer:
      return std::to_string(value.integer);
    case PropertyList::Kind::Real: {
      char text[64];
      std::snprintf(text, sizeof text, "%g", value.real);
      return text;
    }
    case PropertyList::Kind::Date:
      return "(a date)";
    case PropertyList::Kind::Data:
      return "(" + std::to_string(value.string.size()) + " bytes)";
    case PropertyList::Kind::Array: {
      std::string text = "[";
      for (std::size_t i = 0; i < value.array.size(); ++i) {
        text += (i > 0 ? ", " : "") + render(value.array[i]);
      }
      return text + "]";
    }
    case PropertyList::Kind::Dictionary: {
      std::string text = "{";
      for (const auto& [key, entry] : value.dictionary) {
        text += (text.size() > 1 ? ", " : "") + key + " = " + render(entry);
      }
      return text + "}";
    }
  }
  return "";
}

std::vector<SettingReport> reportSettings(const launch::Bundle& bundle) {
  std::vector<SettingReport> settings;
  for (const auto& [key, value] : bundle.infoDictionary().dictionary) {
    SettingReport setting{key, PropertyList::kindName(value.kind), render(value), std::nullopt};
    // The warnings say what the launch makes of a key; the keys only the tools read get none.
    std::optional<launch::InfoKey> known = launch::findInfoKey(key);
    if (known && known->use == launch::KeyUse::Launch) {
      setting.warning = launch::settingProblem(value, known->kind);
      if (known->kind == launch::KeyKind::Boolean && value.kind != PropertyList::Kind::Boolean) {
        setting.value += value.boolValue() ? " (reads as true)" : " (reads as false)";
      }
    }
    settings.push_back(std::move(setting));
  }
  return settings;
}

std::string absolute(const std::string& path) {
  if (base::hasPrefix(path, "/")) return platform::standardizingPath(path);
  return platform::standardizingPath(platform::currentDirectory().value_or("/") + "/" + path);
}

// The launcher's executable in the bundle: CFBundleExecutable, else the bundle's name, else the
// only file in Contents/MacOS.
std::string executableIn(const std::string& bundle, const launch::Bundle& info) {
  std::string macOS = bundle + "/Contents/MacOS";
  for (const auto& name : {info.stringSetting(launch::keys::CFBundleExecutable),
                           info.stringSetting(launch::keys::CFBundleName)}) {
    if (name && platform::fileStatus(macOS + "/" + *name).kind == platform::FileKind::RegularFile) {
      return macOS + "/" + *name;
    }
  }
  auto names = platform::contentsOfDirectory(macOS);
  if (names && names->size() == 1) return macOS + "/" + names->front();
  return macOS + "/" + info.stringSetting(launch::keys::CFBundleName).value_or("launcher");
}

// The bundle as the launcher finds it from its own file: links resolved, "<B>/Contents/MacOS".
std::string bundleOfExecutable(const std::string& executable, const std::string& fallback) {
  std::optional<std::string> resolved = platform::resolvedPath(executable);
  if (!resolved) return platform::resolvedPath(fallback).value_or(fallback);
  std::string folder = base::folderOf(*resolved);
  constexpr std::string_view kMacOS = "/Contents/MacOS";
  if (base::hasSuffix(folder, kMacOS) && folder.size() > kMacOS.size()) {
    return folder.substr(0, folder.size() - kMacOS.size());
  }
  return folder;
}

bool holdsClass(const std::string& entry, const std::string& mainClass) {
  if (platform::fileStatus(entry).kind == platform::FileKind::Folder) {
    std::string file = entry + "/" + base::replacingOccurrences(mainClass, ".", "/") + ".class";
    return platform::fileStatus(file).kind == platform::FileKind::RegularFile;
  }
  base::Result<formats::JarFile> jar = formats::readJarFile(entry);
  return jar && jar->holdsClass(mainClass);
}

// Where the JVM finds an entry: a relative one (an empty one too) in the folder it runs in.
std::string placeOf(const std::string& entry, const std::string& folder) {
  if (base::hasPrefix(entry, "/")) return entry;
  return entry.empty() ? folder : folder + "/" + entry;
}

void reportClassPath(DryRun& run, const launch::LaunchPlan& plan,
                     const launch::CommandLine& commandLine, const std::string& folder) {
  const launch::step::CacheJar* cacheJar = plan.find<launch::step::CacheJar>();
  const launch::JarCachePlan* cache = cacheJar ? &cacheJar->cache : nullptr;
  bool cached = cache && cache->readable;
  // Each entry is looked into once, however often the class path names it.
  std::unordered_set<std::string> looked;
  for (const std::string& entry : commandLine.classPath) {
    std::string place = placeOf(entry, folder);
    ClassPathEntryReport report{entry, platform::itemExists(place), std::nullopt};
    // The cached copy is made (or refreshed) just before, from the bundle's jar.
    if (cached && entry == cache->cachedJar && run.classPath.empty()) {
      report.note = cache->copies()
                        ? "the cached copy; would be copied from " + cache->applicationJar
                        : "the cached copy; up to date";
      if (cache->copies()) place = cache->applicationJar;
      report.exists = report.exists || cache->copies();
    }
    if (plan.mainClass && !run.mainClassHolder && report.exists && looked.insert(place).second &&
        holdsClass(place, *plan.mainClass)) {
      run.mainClassHolder = entry;
    }
    run.classPath.push_back(std::move(report));
  }
  // The module path's entries, and for a folder the jars in it, which the main class may be in.
  {
    for (const std::string& entry : commandLine.modulePath) {
      std::string found = placeOf(entry, folder);
      bool exists = platform::itemExists(found);
      run.modulePath.push_back({entry, exists, std::nullopt});
      if (!plan.mainClass || run.mainClassHolder || !exists) continue;
      std::vector<std::string> places = {found};
      if (platform::fileStatus(found).isFolder()) {
        std::vector<std::string> names =
            platform::contentsOfDirectory(found).value_or(std::vector<std::string>{});
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) places.push_back(found + "/" + name);
      }
      for (const std::string& place : places) {
        if (!run.mainClassHolder && holdsClass(place, *plan.mainClass)) {
          run.mainClassHolder = place;
        }
      }
    }
  }
  // A main module may be one of the runtime's own, linked into its image: not looked into.
  if (plan.mainClass && !plan.mainModule && !run.mainClassHolder) {
    run.mainClassProblem =
        std::string(!commandLine.modulePath.empty() ? "no class or module path entry"
                                                    : "no class path entry") +
        " holds " + *plan.mainClass + ": the Java runtime would start and fail to find it";
  }
}

void reportOverrides(DryRun& run, const launch::LaunchPlan& plan,
                     const launch::step::HandOff& handOff) {
  std::optional<std::vector<std::pair<std::string, std::string>>> defaults =
      plan.bundle.stringDictionarySetting(launch::keys::JVMDefaultOptions);
  if (!defaults) return;
  for (const auto& [key, value] : handOff.options.userOverrides) {
    OverrideReport report{key, value, std::nullopt};
    for (const auto& [ownKey, ownValue] : *defaults) {
      if (ownKey == key) report.replaces = ownValue;
    }
    run.defaultOptionOverrides.push_back(std::move(report));
  }
}

void reportOptions(DryRun& run, const launch::LaunchPlan& plan,
                   const launch::step::HandOff& handOff) {
  const launch::CommandLine& commandLine = handOff.commandLine;
  for (const std::string& option : commandLine.cacheOptions) {
    run.options.push_back({option, "startup cache"});
  }
  std::vector<std::string> origins = launch::optionOrigins(plan.bundle, handOff.options);
  for (std::size_t i = 0; i < commandLine.options.size() && i < origins.size(); ++i) {
    run.options.push_back({commandLine.options[i], std::move(origins[i])});
  }
  if (std::optional<std::string> modules = commandLine.modulePathOption()) {
    run.options.push_back({std::move(*modules), "JVMModulePath"});
  }
}

// The jars the manifests name, through every jar the class path reaches, each jar once.
void reportManifestClassPaths(DryRun& run, const std::string& folder) {
  // A class path may name one jar many times: each text is looked into once.
  std::vector<std::string> entries;
  std::set<std::string_view> distinct;
  for (const ClassPathEntryReport& entry : run.classPath) {
    if (entry.exists && distinct.insert(entry.path).second) {
      entries.push_back(placeOf(entry.path, folder));
    }
  }
  for (ReachedEntry& entry : reachClassPath(entries).entries) {
    if (!entry.names.empty()) {
      run.manifestClassPaths.push_back({entry.path, std::move(entry.names)});
    }
  }
}

// The bundle's settings as read, whose wrong kinds the dry run reports in its own words.
launch::Bundle readBundle(const std::string& path) {
  launch::Bundle bundle = launch::Bundle::atPath(path);
  bundle.setReportsWrongKinds(false);
  return bundle;
}

void runSteps(DryRun& run, launch::Bundle bundle, const std::vector<std::string>& programArguments,
              const discovery::RuntimeSystem& runtimes) {
  if (!bundle.infoDictionaryError()) run.settings = reportSettings(bundle);
  // Kept for the executables that have settings of their own, which plan from the same.
  if (bundle.hasSetting(launch::keys::AppBundleLaunchers)) run.bundle = bundle;

  launch::LaunchInputs inputs;
  inputs.executablePath = run.executable;
  inputs.programArguments = programArguments;
  inputs.executableName = base::lastPathComponent(run.executable);
  inputs.executableFile = run.executable;
  inputs.userId = platform::realUserId();
  // The library is examined, never loaded: loading runs its constructors.
  launch::LibraryCheck check = [](const std::string& library) {
    return platform::checkJliLibrary(library);
  };
  const launch::LaunchPlan& plan =
      run.plan.emplace(launch::planLaunch(std::move(bundle), inputs, runtimes, check));
  const launch::step::ChangeDirectory* directory = plan.find<launch::step::ChangeDirectory>();
  run.workingDirectoryExists = directory && platform::fileStatus(directory->folder).isFolder();
  if (const launch::step::OneInstance* instance = plan.find<launch::step::OneInstance>()) {
    run.runningInstance = launch::runningInstance(instance->instance);
  }
  if (const base::Failure* failure = plan.failure()) {
    run.failure = failure->reason;
    if (!failure->details.empty()) run.failureDetails = failure->details;
  }
  if (const launch::step::HandOff* handOff = plan.find<launch::step::HandOff>()) {
    // The folder the launch would run in: the one it changes to, when it is there.
    std::string folder =
        run.workingDirectoryExists ? directory->folder : platform::currentDirectory().value_or("/");
    reportClassPath(run, plan, handOff->commandLine, folder);
    reportManifestClassPaths(run, folder);
    reportOverrides(run, plan, *handOff);
    reportOptions(run, plan, *handOff);
  }
}

// The dry run of `run.executable` in `run.bundlePath`, with the bundle's settings as read.
DryRun& runGuarded(DryRun& run, launch::Bundle bundle,
                   const std::vector<std::string>& programArguments,
                   const discovery::RuntimeSystem& runtimes) {
  run.infoPlist = run.bundlePath + "/Contents/Info.plist";
  try {
    runSteps(run, std::move(bundle), programArguments, runtimes);
  } catch (const std::exception& failure) {
    // As the launcher reports any other exception that leaves the launch: a failure, its reason.
    run.failure = failure.what();
  }
  return run;
}

}  // namespace

DryRun dryRunLaunch(const std::string& bundle, const std::vector<std::string>& programArguments,
                    const discovery::RuntimeSystem& runtimes) {
  DryRun run;
  std::string given = absolute(bundle);
  bool isFile = platform::fileStatus(given).kind == platform::FileKind::RegularFile;
  // A bundle folder's settings are read once: they name its executable, then the launch plans
  // with them.
  std::optional<launch::Bundle> read;
  if (!isFile) read = readBundle(platform::resolvedPath(given).value_or(given));
  run.executable = isFile ? given : executableIn(given, *read);
  run.bundlePath = bundleOfExecutable(run.executable, isFile ? base::folderOf(given) : given);
  if (!read || read->bundlePath() != run.bundlePath) read = readBundle(run.bundlePath);
  return runGuarded(run, std::move(*read), programArguments, runtimes);
}

DryRun dryRunAddedLauncher(const DryRun& bundleRun, const std::string& name,
                           const std::vector<std::string>& programArguments,
                           const discovery::RuntimeSystem& runtimes) {
  DryRun run;
  run.executable = bundleRun.bundlePath + "/Contents/MacOS/" + name;
  run.bundlePath = bundleRun.bundlePath;
  return runGuarded(run, bundleRun.bundle ? *bundleRun.bundle : readBundle(bundleRun.bundlePath),
                    programArguments, runtimes);
}

}  // namespace appbundle
