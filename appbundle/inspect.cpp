/*
 * Carries out `appbundle inspect`: reads the command line, has the launch worked out as a dry run
 * and reports it as text or JSON. runInspect gets one DryRun for the bundle and, for a folder, one
 * more for each name addedLaunchers finds in its settings, then hands each to printText or toJson.
 * Both reports pick the plan's steps by type with find and word the ordered list with the same
 * stepText. Text leaves through printLine, which escapes it, while JSON is gathered into one
 * document and written once at the end. The exit status depends on the dry runs alone, not on the
 * format.
 */
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <variant>

#include "appbundle/dry_run.h"
#include "appbundle/tool.h"
#include "base/strings.h"
#include "discovery/installed_runtimes.h"
#include "launch/bundle.h"
#include "launch/info_keys.h"
#include "platform/file_system.h"

namespace appbundle {
namespace {

constexpr const char* kUsage = R"(Usage: appbundle inspect BUNDLE [--json] [-- ARGUMENT...]

Shows what the launcher would do with BUNDLE (an .app folder or its executable), without starting
it: its settings, the runtime, the main class, the class path, the cached jar, the user's option
overrides, each JVM option with where it comes from and the Java command line; for a bundle
folder, the same for each executable that AppBundleLaunchers gives settings of its own (create
--add-launcher). Nothing is changed and the runtime library is not loaded.
ARGUMENTs after "--" are the program arguments the launcher would be started with.

  --json   print the same as one JSON document

The steps the launch would take are listed in their order at the end; when the bundle allows one
running instance and one runs, the launch would hand its arguments over to it and end.

Exit status: 0 when the launcher would hand off to the Java runtime or to the running instance,
1 when it would fail.
)";

using json = nlohmann::ordered_json;

// Outside text (names, settings, paths) shown on a terminal with its control characters
// escaped, so that none can move the cursor, clear a line or start one of its own; a backslash is
// doubled, so that an escape is never mistaken for text.
std::string escapedForTerminal(std::string_view text) {
  // Reads past the end give 0, which lies in none of the ranges tested below, so a sequence cut
  // off at the end of the text needs no length check. The cast matters where char is signed: 0xe2
  // would otherwise come out negative and match nothing.
  auto at = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  std::string shown;
  shown.reserve(text.size());
  char escape[16];
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned byte = at(i);
    // In UTF-8: the C1 controls (U+0080 to U+009F), and the bidirectional embeddings, overrides
    // (U+202A to U+202E) and isolates (U+2066 to U+2069), which reorder what follows on screen.
    bool c1 = byte == 0xc2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9f;
    // U+202E is the bytes e2 80 ae and U+2066 is e2 81 a6, so the second byte tells the two groups
    // apart and the third gives the place within the group.
    bool bidi = byte == 0xe2 && ((at(i + 1) == 0x80 && at(i + 2) >= 0xaa && at(i + 2) <= 0xae) ||
                                 (at(i + 1) == 0x81 && at(i + 2) >= 0xa6 && at(i + 2) <= 0xa9));
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Newline, carriage return and tab have been taken by the branches above; the rest show
      // their byte value, so the escape character 0x1b becomes \x1b.
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      shown += escape;
    } else if (c1) {
      std::snprintf(escape, sizeof escape, "\\u%04x", at(i + 1));
      shown += escape;
      // Skips the continuation byte just shown; the loop's own step skips the lead byte.
      i += 1;
    } else if (bidi) {
      // Joins the low six bits of the last two bytes to the 0x2000 that the lead byte e2 stands
      // for. For e2 81 a6 that is 0x2000 | 1 << 6 | 0x26, which is 0x2066.
      std::snprintf(escape, sizeof escape, "\\u%04x",
                    0x2000 | (at(i + 1) & 0x3f) << 6 | (at(i + 2) & 0x3f));
      shown += escape;
      i += 2;
    } else {
      // Other bytes pass unchanged, one at a time, among them the parts of ordinary multi-byte
      // characters and bytes that are not valid UTF-8.
      shown += text[i];
    }
  }
  return shown;
}

// One line of the text output, whatever its arguments hold.
__attribute__((format(printf, 1, 2))) void printLine(const char* format, ...) {
  // Formats twice: the first pass only measures, the second writes into a string of that size, so
  // no line is cut short however long its arguments are.
  std::va_list arguments;
  va_start(arguments, format);
  // The first vsnprintf uses up its argument list, so the second pass needs a copy, taken before
  // that call.
  std::va_list again;
  va_copy(again, arguments);
  int size = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  // A negative size reports a formatting error; the text is then empty and the line comes out
  // blank.
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // The size includes the terminating null, which lands on the string's own terminator.
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  // The escaping covers the whole formatted text, so a newline in an argument, or in the format
  // itself, would show as \n. Formats therefore carry no newline; the one real line end is added
  // after the escaping.
  std::string line = escapedForTerminal(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// An absent value becomes null instead of dropping its key, so the reader of the JSON can tell
// "not set" from an empty string.
json optional(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

// Lists the runtimes in the order the search holds them. The chosen one is marked by its index, so
// two runtimes with the same home or version are still told apart.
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

// Puts side by side what the settings ask for (request) and what was found for it (chosen).
// "loads" is derived: it is true exactly when there is no libraryProblem, whose text then stands
// under "problem". "installedRuntimes" is null when the choice carries no record of a search.
json runtimeJson(const launch::RuntimePlan& runtime) {
  const launch::ChosenRuntime& chosen = runtime.chosen;
  json installed = chosen.installed ? installedJson(*chosen.installed) : json(nullptr);
  return json{
      {"source", chosen.inBundle ? "in-bundle" : "search"},
      {launch::keys::JVMRuntime, optional(runtime.request.runtimeName)},
      {launch::keys::JVMVersion, optional(runtime.request.version)},
      {"jrePreferred", runtime.request.jrePreferred},
      {"jdkPreferred", runtime.request.jdkPreferred},
      {"exact", runtime.request.exact},
      {"needsDesktop", runtime.request.needsDesktop},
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

// Has no default case, so a compiler that warns about unhandled enumerators can point here when an
// action is added. None leaves the switch and shares the final return.
const char* actionName(launch::StartupCachePlan::Action action) {
  switch (action) {
    case launch::StartupCachePlan::Action::Use:
      return "use";
    case launch::StartupCachePlan::Action::Record:
      return "record";
    case launch::StartupCachePlan::Action::CreateInBackground:
      return "create in the background";
    case launch::StartupCachePlan::Action::None:
      break;
  }
  return "none";
}

// "file" and "refusal" exclude each other: with the action None the file is null and the refusal
// says why, with the other actions it is the other way round.
json startupCacheJson(const launch::StartupCachePlan& cache) {
  bool none = cache.action == launch::StartupCachePlan::Action::None;
  return json{{"mechanism", launch::describeMechanism(cache.mechanism)},
              {"action", actionName(cache.action)},
              {"file", none ? json(nullptr) : json(cache.file)},
              {"refusal", none ? json(cache.refusal) : json(nullptr)},
              {"options", cache.options}};
}

// One step of the plan in words, as the launch would carry it out.
std::string stepText(const launch::LaunchStep& planned, const DryRun& run) {
  // The visitor for one step, with an overload for each kind: std::visit does not compile if a
  // kind has none. It keeps a reference to the run because some steps are worded from what the dry
  // run found, not from the step alone; the reference lasts long enough, as the visitor lives only
  // for the visit.
  struct Words {
    const DryRun& run;
    std::string operator()(const launch::step::TraceLine& line) const {
      // A log line may end in newlines of its own, which printLine would show as \n. They are cut
      // from a view, so the step itself stays unchanged.
      std::string_view text = line.text;
      while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      return "write the log line: " + std::string(text);
    }
    std::string operator()(const launch::step::OneInstance& step) const {
      // The step is the same whether or not an instance runs; what the dry run found decides
      // between handing over and becoming the instance.
      if (run.runningInstance) {
        return "hand this launch over to the running instance of " + *run.runningInstance +
               ", which ends it";
      }
      return "look for the running instance of " + step.instance.identity +
             "; none runs now, so this launch would become it";
    }
    std::string operator()(const launch::step::ChangeDirectory& step) const {
      return "change to the folder " + step.folder;
    }
    std::string operator()(const launch::step::PrivilegedRestart& step) const {
      return "ask for the privileged restart, which ends the launch once it starts: " +
             step.command;
    }
    std::string operator()(const launch::step::LoadRuntime&) const {
      const launch::RuntimePlan* runtime = run.plan ? &*run.plan->runtime : nullptr;
      return "load the runtime's library " +
             (runtime ? runtime->chosen.libraryPath.value_or("(none)") : std::string("(none)"));
    }
    std::string operator()(const launch::step::CacheJar& step) const {
      // Readability is tested first, since an unreadable jar means neither a copy nor a comparison
      // to report. Only after that does copies() decide between copying and keeping.
      if (!step.cache.readable) return "leave the cached jar " + step.cache.cachedJar + " as it is";
      return step.cache.copies()
                 ? "copy " + step.cache.applicationJar + " to " + step.cache.cachedJar
                 : "keep the cached jar " + step.cache.cachedJar;
    }
    std::string operator()(const launch::step::CrashReportFolder& step) const {
      return "make the crash report folder " + step.folder;
    }
    std::string operator()(const launch::step::ChangeEnvironment& step) const {
      std::string names;
      // Only the names are joined, as in "A, B"; the values are shown in the reports' own
      // environment sections.
      for (const auto& [name, value] : step.changes) names += (names.empty() ? "" : ", ") + name;
      return "set the environment's " + names;
    }
    std::string operator()(const launch::step::StartupCache& step) const {
      std::string text = std::string("start-up cache: ") + actionName(step.cache.action);
      // With None there is no file to name, so the text ends after the action.
      if (step.cache.action != launch::StartupCachePlan::Action::None)
        text += " " + step.cache.file;
      return text;
    }
    std::string operator()(const launch::step::HandOff&) const {
      return "hand the command line to JLI_Launch";
    }
    std::string operator()(const launch::step::Failure& step) const {
      return "fail: " + step.failure.reason;
    }
  };
  return std::visit(Words{run}, planned);
}

// Declared ahead because toJson calls it between the settings and the failure.
void addPlan(json& document, const DryRun& run, const launch::LaunchPlan& plan);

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

// The text counterpart of manifestClassPathJson. "(missing)" follows only an entry that has a
// path, because one without is already shown as "(not a local file)".
void printManifestClassPaths(const std::vector<ManifestClassPathReport>& reports) {
  for (const ManifestClassPathReport& report : reports) {
    printLine("Class-Path of %s's manifest:", report.jar.c_str());
    for (const NamedJar& entry : report.named) {
      printLine("  %s -> %s%s", entry.text.c_str(),
                entry.path.value_or("(not a local file)").c_str(),
                entry.path && !entry.exists ? " (missing)" : "");
    }
  }
}

// The JSON type keeps its keys in the order of insertion, so the order of the statements here and
// in addPlan is the order in the output. A run without a plan lacks all of addPlan's keys, while
// "failure" is written in either case, as null when there is none.
json toJson(const DryRun& run) {
  json document{{"bundle", run.bundlePath},
                {"executable", run.executable},
                {"infoPlist", run.infoPlist},
                {"handsOff", run.handsOff()},
                {"handsOver", run.handsOver()}};
  json settings = json::array();
  for (const SettingReport& setting : run.settings) {
    settings.push_back({{"key", setting.key},
                        {"kind", setting.kind},
                        {"value", setting.value},
                        {"warning", optional(setting.warning)}});
  }
  document["settings"] = settings;
  if (run.plan) addPlan(document, run, *run.plan);
  document["failure"] =
      run.failure ? json{{"reason", *run.failure}, {"details", optional(run.failureDetails)}}
                  : json(nullptr);
  return document;
}

// Writes the same set of keys for every plan: a step that is not planned shows as null, false or
// an empty list or object, not as a missing key. Some values come from the plan and others, such
// as "exists" and "heldBy", from what the dry run found out about it, which is why both are
// passed.
void addPlan(json& document, const DryRun& run, const launch::LaunchPlan& plan) {
  const auto* instance = plan.find<launch::step::OneInstance>();
  document["oneInstance"] = instance ? json{{"identity", instance->instance.identity},
                                            {"handler", optional(instance->instance.handler)},
                                            {"runningInstance", optional(run.runningInstance)}}
                                     : json(nullptr);
  const auto* directory = plan.find<launch::step::ChangeDirectory>();
  // The object is written even without a change of directory; its path is then null.
  document["workingDirectory"] = {{"path", directory ? json(directory->folder) : json(nullptr)},
                                  {"exists", run.workingDirectoryExists}};
  document["privilegedRestart"] = plan.find<launch::step::PrivilegedRestart>() != nullptr;
  document["runtime"] = plan.runtime ? runtimeJson(*plan.runtime) : json(nullptr);
  document["mainClass"] = {{"name", optional(plan.mainClass)},
                           {"heldBy", optional(run.mainClassHolder)},
                           {"problem", optional(run.mainClassProblem)}};
  document["mainModule"] = optional(plan.mainModule);
  json classPath = json::array();
  for (const ClassPathEntryReport& entry : run.classPath) {
    classPath.push_back(
        {{"path", entry.path}, {"exists", entry.exists}, {"note", optional(entry.note)}});
  }
  document["classPath"] = classPath;
  json modulePath = json::array();
  for (const ClassPathEntryReport& entry : run.modulePath) {
    modulePath.push_back({{"path", entry.path}, {"exists", entry.exists}});
  }
  document["modulePath"] = modulePath;
  document["manifestClassPath"] = manifestClassPathJson(run.manifestClassPaths);
  if (const auto* cacheJar = plan.find<launch::step::CacheJar>()) {
    const launch::JarCachePlan& cache = cacheJar->cache;
    // "wouldCopy" is false for an unreadable jar whatever copies() would say, the same precedence
    // stepText uses.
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
  json options = json::array();
  for (const OptionReport& entry : run.options) {
    options.push_back({{"option", entry.option}, {"origin", entry.origin}});
  }
  document["options"] = options;
  // Starts as an object, so that no changes print as {} and not as null.
  json environment = json::object();
  if (const auto* changes = plan.find<launch::step::ChangeEnvironment>()) {
    for (const auto& [name, value] : changes->changes) environment[name] = value;
  }
  document["environmentChanges"] = environment;
  const auto* startupCache = plan.find<launch::step::StartupCache>();
  document["startupCache"] = startupCache ? startupCacheJson(startupCache->cache) : json(nullptr);
  const auto* handOff = plan.find<launch::step::HandOff>();
  document["defaultArguments"] = handOff && handOff->defaultArguments;
  // The entries are asked for with the command line's own cacheOptions, as in printPlan, so that
  // both formats show the same list.
  document["commandLine"] =
      handOff ? json(handOff->commandLine.entries(handOff->commandLine.cacheOptions))
              : json::array();
  json steps = json::array();
  for (const launch::LaunchStep& step : plan.steps) steps.push_back(stepText(step, run));
  document["steps"] = steps;
}

// The strings built inside the printLine calls are temporaries that live until the call's full
// expression ends. Moving such a c_str() into a variable before the call would leave it dangling.
void printRuntime(const launch::RuntimePlan& runtime) {
  const launch::ChosenRuntime& chosen = runtime.chosen;
  if (chosen.inBundle) {
    printLine("Runtime: in the bundle, %s", chosen.inBundleRuntimeDirectory.c_str());
  } else {
    // With the version "17" and exact set, this prints: found by the search (JVMVersion "17",
    // exactly). Without a version it says "absent", unquoted, which sets it apart from a value
    // spelled that way.
    printLine("Runtime: found by the search (JVMVersion %s%s)",
              runtime.request.version ? ("\"" + *runtime.request.version + "\"").c_str() : "absent",
              runtime.request.exact ? ", exactly" : "");
  }
  if (runtime.request.bothPreferred) {
    printLine("  JREPreferred and JDKPreferred are both set, so neither counts");
  }
  // Binds the optional record of the search and tests it at once; without one, the whole list of
  // candidates is left out.
  if (const auto& search = chosen.installed) {
    printLine("  installed runtimes considered, for Java %d%s:", search->required,
              search->exact ? " exactly" : " or later");
    if (search->considered.empty()) printLine("    (none found)");
    for (std::size_t i = 0; i < search->considered.size(); ++i) {
      printLine("    %s: %s%s", search->considered[i].home.c_str(),
                search->considered[i].describe().c_str(), search->chosen == i ? " (chosen)" : "");
    }
    std::string places;
    for (const std::string& place : search->lookedIn)
      places += (places.empty() ? "" : ", ") + place;
    printLine("    looked in: %s", places.c_str());
  }
  printLine("  library: %s", chosen.libraryPath.value_or("(none)").c_str());
  if (chosen.home) printLine("  home: %s", chosen.home->c_str());
  // No value here means that the variable would be gone, so the line is printed in both cases.
  printLine("  LD_LIBRARY_PATH: %s",
            runtime.libraryPathVariable.value_or("(removed by the relaunch)").c_str());
  printLine("  loads: %s", runtime.libraryProblem
                               ? ("no, " + *runtime.libraryProblem).c_str()
                               : "yes, an ELF shared object for this machine with JLI_Launch");
}

void printStartupCache(const launch::StartupCachePlan& cache) {
  std::string mechanism = launch::describeMechanism(cache.mechanism);
  // None prints its refusal and no mechanism; the other three name the mechanism and the file,
  // each with its own wording for when the file comes into play.
  switch (cache.action) {
    case launch::StartupCachePlan::Action::None:
      printLine("Startup cache: none, %s", cache.refusal.c_str());
      break;
    case launch::StartupCachePlan::Action::Use:
      printLine("Startup cache: %s, would use %s", mechanism.c_str(), cache.file.c_str());
      break;
    case launch::StartupCachePlan::Action::Record:
      printLine("Startup cache: %s, would record %s as the JVM exits", mechanism.c_str(),
                cache.file.c_str());
      break;
    case launch::StartupCachePlan::Action::CreateInBackground:
      printLine(
          "Startup cache: %s, would be created in the background from %s; this launch runs "
          "without it",
          mechanism.c_str(), cache.file.c_str());
      break;
  }
}

// Unlike addPlan, leaves out most of what the plan does not hold instead of showing it as empty.
// The sections follow a fixed order of their own; the order of the launch is shown only by the
// numbered steps at the end.
void printPlan(const DryRun& run, const launch::LaunchPlan& plan) {
  if (const auto* instance = plan.find<launch::step::OneInstance>()) {
    if (run.runningInstance) {
      printLine("One instance: %s runs; this launch would hand it its arguments and end",
                run.runningInstance->c_str());
    } else {
      printLine("One instance: none of %s runs now; this launch would become it",
                instance->instance.identity.c_str());
    }
  }
  if (const auto* directory = plan.find<launch::step::ChangeDirectory>()) {
    printLine("Working directory: %s%s", directory->folder.c_str(),
              run.workingDirectoryExists ? "" : " (missing: the launch stays where it is)");
  }
  if (plan.find<launch::step::PrivilegedRestart>()) {
    printLine("Privileged restart: would be asked for first (JVMRunPrivileged)");
  }
  if (plan.runtime) printRuntime(*plan.runtime);
  if (plan.mainModule) {
    // With a module but no class given, the note says where the class comes from, since no "Main
    // class" line follows.
    printLine("Main module: %s%s", plan.mainModule->c_str(),
              plan.mainClass ? "" : " (its main class as its descriptor records it)");
  }
  if (plan.mainClass) {
    printLine("Main class: %s", plan.mainClass->c_str());
    if (run.mainClassHolder) printLine("  held by %s", run.mainClassHolder->c_str());
    if (run.mainClassProblem) printLine("  error: %s", run.mainClassProblem->c_str());
  }
  if (const auto* cacheJar = plan.find<launch::step::CacheJar>()) {
    const launch::JarCachePlan& cache = cacheJar->cache;
    printLine("Cached jar: %s", cache.cachedJar.c_str());
    // The first condition that applies wins: a name that is not plain, then an unreadable jar,
    // then a needed copy. "Up to date" is reached only when none of the three holds.
    printLine("  %s", !cache.plainName ? ("not made: JVMApplicationBundle " + cache.jarName +
                                          " is no file name in the Java directory")
                                             .c_str()
                      : !cache.readable ? ("not made: cannot read " + cache.applicationJar).c_str()
                      : cache.copies()  ? ("would copy " + cache.applicationJar).c_str()
                                        : "up to date");
  }
  const auto* handOff = plan.find<launch::step::HandOff>();
  // A launch that hands off gets the heading even with no entries, which shows that its class path
  // is empty. One that does not hand off gets it only when there are entries to list.
  if (handOff || !run.classPath.empty()) {
    printLine("Class path:");
    for (const ClassPathEntryReport& entry : run.classPath) {
      printLine("  %s%s%s", entry.path.c_str(), entry.exists ? "" : " (missing)",
                entry.note ? (" (" + *entry.note + ")").c_str() : "");
    }
  }
  if (!run.modulePath.empty()) {
    printLine("Module path:");
    for (const ClassPathEntryReport& entry : run.modulePath) {
      printLine("  %s%s", entry.path.c_str(), entry.exists ? "" : " (missing)");
    }
  }
  printManifestClassPaths(run.manifestClassPaths);
  // A user's "-Xmx2g" for the key "heap" over a default "-Xmx1g" prints as: heap: -Xmx2g (instead
  // of -Xmx1g). An override with nothing to replace is marked "added".
  for (const OverrideReport& entry : run.defaultOptionOverrides) {
    printLine("User override of default option %s: %s (%s)", entry.key.c_str(), entry.value.c_str(),
              entry.replaces ? ("instead of " + *entry.replaces).c_str() : "added");
  }
  if (!run.options.empty()) printLine("JVM options:");
  for (const OptionReport& entry : run.options) {
    printLine("  %s (%s)", entry.option.c_str(), entry.origin.c_str());
  }
  if (const auto* changes = plan.find<launch::step::ChangeEnvironment>()) {
    for (const auto& [name, value] : changes->changes) {
      printLine("Environment: %s would become %s", name.c_str(), value.c_str());
    }
  }
  if (const auto* startupCache = plan.find<launch::step::StartupCache>()) {
    printStartupCache(startupCache->cache);
  }
  if (handOff && handOff->defaultArguments) {
    printLine("Program arguments: the bundle's defaults (JVMDefaultArguments), as none were given");
  }
  if (handOff) {
    std::vector<std::string> commandLine =
        handOff->commandLine.entries(handOff->commandLine.cacheOptions);
    printLine("Command line:");
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
      // Numbered from 0, as argv is, and quoted, so that an empty entry or one with spaces keeps
      // visible bounds.
      printLine("  Arg %zu: '%s'", i, commandLine[i].c_str());
    }
  }
  printLine("Steps, in the launch's order:");
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    // Numbered from 1 for reading, unlike the arguments above.
    printLine("  %zu. %s", i + 1, stepText(plan.steps[i], run).c_str());
  }
}

// Ends with exactly one verdict. A failure is tested before the running instance, so a run that
// has both is reported as failing.
void printText(const DryRun& run) {
  printLine("Bundle: %s", run.bundlePath.c_str());
  printLine("Executable: %s", run.executable.c_str());
  printLine("Settings (%s):", run.infoPlist.c_str());
  if (run.settings.empty()) printLine("  (none)");
  for (const SettingReport& setting : run.settings) {
    printLine("  %s (%s) = %s", setting.key.c_str(), setting.kind.c_str(), setting.value.c_str());
    if (setting.warning) printLine("    warning: %s", setting.warning->c_str());
  }
  if (run.plan) printPlan(run, *run.plan);
  if (run.failure) {
    printLine("The launch would fail: %s", run.failure->c_str());
    if (run.failureDetails) {
      // The details may span several lines and are split here, because printLine would turn their
      // newlines into \n within one long line.
      std::istringstream details(*run.failureDetails);
      for (std::string line; std::getline(details, line);) printLine("%s", line.c_str());
    }
  } else if (run.runningInstance) {
    printLine("The launcher would hand this launch over to the running instance of %s.",
              run.runningInstance->c_str());
  } else {
    printLine("The launcher would hand off to JLI_Launch.");
  }
}

// The executables that AppBundleLaunchers gives settings of their own, in its order, from the
// settings the dry run read (not read again: an Info.plist may be large).
std::vector<std::string> addedLaunchers(const DryRun& run) {
  std::vector<std::string> names;
  // Without a bundle there are no settings to look in. A missing key or one that is no dictionary
  // gives the same empty list, not an error.
  if (!run.bundle) return names;
  const formats::PropertyList* launchers =
      run.bundle->infoDictionary().find(launch::keys::AppBundleLaunchers);
  if (launchers == nullptr || launchers->kind != formats::PropertyList::Kind::Dictionary) {
    return names;
  }
  for (const formats::PropertyList::Entry& entry : launchers->dictionary) {
    // Each key serves as the name of an executable, so one that is not a plain file name is passed
    // over without a message.
    if (base::isPlainFileName(entry.key)) names.push_back(entry.key);
  }
  return names;
}

}  // namespace

// Returns 2 for a command line it cannot use, 1 for a missing bundle or a launch that would fail,
// and 0 otherwise. Arguments are taken from left to right, so a wrong one before --help ends with
// 2 and no help text.
int runInspect(const Arguments& arguments) {
  std::optional<std::string> bundle;
  bool asJson = false;
  std::vector<std::string> programArguments;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      // Takes the rest as it stands, so a later --json or --help belongs to the program: "App.app
      // -- --help x" gives the two arguments "--help" and "x". With nothing after "--" the range
      // is empty.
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
      // Reached for an unknown option and also for a second bundle, since only one is accepted.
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
  // Tested before the dry run, so a mistyped path gets a short message instead of a report about a
  // launch.
  if (platform::fileStatus(*bundle).kind == platform::FileKind::Missing) {
    std::fprintf(stderr, "appbundle inspect: %s: no such bundle\n", bundle->c_str());
    return 1;
  }
  DryRun run = dryRunLaunch(*bundle, programArguments);
  // A bundle folder shows each of its executables: the bundle's own, then each added one.
  std::vector<DryRun> others;
  // When the path names an executable and not a folder, only that executable is reported.
  if (platform::fileStatus(*bundle).isFolder()) {
    for (const std::string& name : addedLaunchers(run)) {
      // The same program arguments go to each launcher, so the reports differ only through the
      // launchers themselves.
      others.push_back(dryRunAddedLauncher(run, name, programArguments));
    }
  }
  // A launch that the running instance takes ends well too.
  bool handsOff = !run.failure && !run.mainClassProblem;
  // One failing launcher is enough: once false, the result stays false, even when the bundle's own
  // executable would start.
  for (const DryRun& other : others)
    handsOff = handsOff && !other.failure && !other.mainClassProblem;
  if (asJson) {
    json document = toJson(run);
    // The "launchers" key exists only when there are some; the main run stays at the top level, so
    // its keys are found in the same place either way.
    if (!others.empty()) {
      json launchers = json::array();
      for (const DryRun& other : others) launchers.push_back(toJson(other));
      document["launchers"] = launchers;
    }
    // File names need not be UTF-8: such bytes are replaced rather than refused.
    std::cout << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    printText(run);
    for (const DryRun& other : others) {
      // Prints a blank line between the reports. The empty text goes through "%s" because
      // compilers that check formats may warn about an empty format string.
      printLine("%s", "");
      printLine("Launcher %s:", base::lastPathComponent(other.executable).c_str());
      printText(other);
    }
  }
  // An error it reports (a main class no entry holds) fails as a launch failure does.
  return handsOff ? 0 : 1;
}

}  // namespace appbundle
