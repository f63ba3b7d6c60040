// appbundle inspect against the launcher itself: for each bundle of the table, what inspect says
// the launcher would hand the runtime must be what the stand-in runtime records that it got.
#include <dlfcn.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/tool.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct InspectCase {
  const char* name;
  std::vector<std::pair<std::string, Plist>> settings;  // over the typical ones
  std::vector<std::string> erased = {};                 // typical settings left out
  std::function<void(BundleBuilder&, const std::string& home)> prepare = nullptr;
  std::vector<std::string> arguments = {};
  std::vector<std::pair<std::string, std::string>> environment = {};
  /// The launch's failure reason; absent when it hands off.
  std::optional<std::string> failure = std::nullopt;
  /// Both run with the machine's installed runtimes hidden: the search finds only the test's.
  bool hidden = false;
};

// A runtime home below the test's home folder, with the stand-in library.
void installRuntime(const std::string& home, const std::string& version) {
  writeFile(home + "/release", "JAVA_VERSION=\"" + version + "\"\n");
  makeFolders(home + "/lib");
  fs::copy_file(STUB_JLI_LIBRARY, home + "/lib/libjli.so");
}

void installTwoRuntimes(BundleBuilder&, const std::string& home) {
  installRuntime(home + "/.jdks/temurin-21.0.2", "21.0.2");
  installRuntime(home + "/.sdkman/candidates/java/17.0.9-tem", "17.0.9");
}

// A shared object that loads but has no JLI_Launch: libzip, which these tests link.
std::string libraryWithoutJliLaunch() {
  Dl_info info{};
  ::dladdr(reinterpret_cast<void*>(&::zip_open), &info);
  return info.dli_fname;
}

const char kLoadError[] = "Unable to load a Java runtime for this application.";

// The bundle's runtime, with the stand-in library, made to look like a JDK 17 or 11 to the
// start-up cache.
void releaseOfJava(BundleBuilder& b, const std::string& version) {
  std::string home = b.path() + "/Contents/PlugIns/jdk.jdk/Contents/Home";
  writeFile(home + "/release",
            "JAVA_VERSION=\"" + version + "\"\nJAVA_RUNTIME_VERSION=\"" + version + "+6\"\n");
  writeFile(home + "/lib/server/classes.jsa", "x");
}

const InspectCase kInspectCases[] = {
    {"Typical",
     {},
     {},
     [](BundleBuilder& b, const std::string&) { b.addJavaFile("a.jar").addJavaFile("b.jar"); }},
    {"EverythingConfigured",
     {{"JVMOptions", array({"-Dapp.root=$APP_ROOT", "-Dapp.runtime=$JVM_RUNTIME"})},
      {"JVMArguments", array({"--data=$APP_ROOT/Contents/Resources", "$JVM_RUNTIME"})},
      {"WorkingDirectory", "$APP_ROOT/Contents/Resources"}},
     {},
     [](BundleBuilder& b, const std::string&) {
       b.addJavaFile("a.jar");
       makeFolders(b.path() + "/Contents/Resources");
     },
     {"first", "two words"},
     {{"EXAMPLE_DATA", "$APP_ROOT/data"}}},
    {"EnvironmentVariablesInTheLists",
     {{"JVMOptions", array({"-Dsettings=$SETTINGS_HOME/.app", "-Dd=${EXAMPLE_DATA}x", "-D$$=$$1",
                            "-Du=$UNSET_NAME_X"})},
      {"JVMDefaultOptions", dict({{"heap", "-Xmx${HEAP}"}})},
      {"JVMArguments", array({"--home=$SETTINGS_HOME", "$JVM_RUNTIME"})}},
     {},
     nullptr,
     {},
     {{"SETTINGS_HOME", "/settings"}, {"HEAP", "96m"}, {"EXAMPLE_DATA", "$APP_ROOT/data"}}},
    {"ClassPathList",
     {{"JVMClassPath", array({"$APP_ROOT/Contents/Java/a.jar", "$JVM_RUNTIME/ext/b.jar", "rel"})}}},
    {"CachedApplicationJar",
     {{"JVMApplicationBundle", "app.jar"}},
     {},
     [](BundleBuilder& b, const std::string&) {
       b.addJavaFile("app.jar", "jar").addJavaFile("x.jar");
     }},
    {"UserOverridesOfDefaultOptions",
     {{"JVMDefaultOptions", dict({{"heap", "-Xmx512m"}, {"gc", "-XX:+UseG1GC"}})}},
     {},
     [](BundleBuilder&, const std::string& home) {
       writeFile(home + "/.java/.userPrefs/com/example/App/JVMOptions/prefs.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                 "<!DOCTYPE map SYSTEM \"http://java.sun.com/dtd/preferences.dtd\">\n"
                 "<map MAP_XML_VERSION=\"1.0\"><entry key=\"heap\" value=\"-Xmx2g\"/>"
                 "<entry key=\"log\" value=\"-Dlog=1\"/></map>\n");
     }},
    {"UserOptionsFileAfterTheBundlesOptions",
     {{"JVMOptions", array({"-Xmx1g"})},
      {"JVMDefaultOptions", dict({{"heap", "-Xms64m"}, {"stack", "-Xss1m"}})}},
     {},
     [](BundleBuilder&, const std::string& home) {
       writeFile(home + "/.java/.userPrefs/com/example/App/JVMOptions/prefs.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map MAP_XML_VERSION=\"1.0\">"
                 "<entry key=\"stack\" value=\"-Xss2m\"/></map>\n");
       writeFile(home + "/.config/com.example.App/jvm.options", "# mine\n\n-Xmx4g\n");
     }},
    {"DefaultArgumentsWithoutLaunchArguments",
     {{"JVMArguments", array({"--fixed"})},
      {"JVMDefaultArguments", array({"--open", "$APP_ROOT/x"})}}},
    {"LaunchArgumentsInsteadOfTheDefaults",
     {{"JVMDefaultArguments", array({"--open"})}},
     {},
     nullptr,
     {"given"}},
    {"ProcessSerialNumbersDropped",
     {{"IgnorePSN", boolean(true)}},
     {},
     nullptr,
     {"-psn_0_1", "file.txt", "-psn_12_5"}},
    {"RuntimeInTheLibLayout", {{"JVMRuntime", "openjdk"}}},
    {"RuntimeLibraryMissing",
     {{"JVMRuntime", "missing.jdk"}},
     {},
     [](BundleBuilder& b, const std::string&) { fs::remove(b.runtimeLibrary("missing.jdk")); },
     {},
     {},
     kLoadError},
    {"RuntimeLibraryNotElf",
     {},
     {},
     [](BundleBuilder& b, const std::string&) {
       fs::remove(b.runtimeLibrary("jdk.jdk"));
       writeFile(b.runtimeLibrary("jdk.jdk"), "#!/bin/sh\n");
     },
     {},
     {},
     kLoadError},
    {"RuntimeLibraryWithoutJliLaunch",
     {},
     {},
     [](BundleBuilder& b, const std::string&) {
       fs::remove(b.runtimeLibrary("jdk.jdk"));
       fs::copy_file(libraryWithoutJliLaunch(), b.runtimeLibrary("jdk.jdk"));
     },
     {},
     {},
     kLoadError},
    {"SearchFindsNothing",
     {{"JVMVersion", "99"}, {"JDKPreferred", boolean(true)}},
     {"JVMRuntime"},
     nullptr,
     {},
     {},
     "This application needs a Java Development Kit of version 99 or later, which could not be "
     "found.",
     true},
    {"InstalledRuntimeChosenByTheSearch",
     {{"JVMVersion", "17+"},
      {"JVMClassPath", array({"$JVM_RUNTIME/x.jar"})},
      {"JVMOptions", array({"-Drt=$JVM_RUNTIME"})}},
     {"JVMRuntime"},
     installTwoRuntimes,
     {},
     {},
     std::nullopt,
     true},
    {"NoInstalledRuntimeQualifies",
     {{"JVMVersion", "22"}},
     {"JVMRuntime"},
     installTwoRuntimes,
     {},
     {},
     "This application needs Java 22 or later, which could not be found.",
     true},
    // A colon in a runtime's home would split java.library.path: the runtime is passed over.
    {"InstalledRuntimeWithAColonInItsHome",
     {{"JVMVersion", "17"}},
     {"JVMRuntime"},
     [](BundleBuilder&, const std::string& home) {
       installRuntime(home + "/.jdks/temurin:21", "21.0.2");
     },
     {},
     {},
     "This application needs Java 17 or later, which could not be found.",
     true},
    // A bundle that shows windows finds only a headless runtime: the details say what to install.
    {"HeadlessRuntimeRefusedForADesktopBundle",
     {{"JVMVersion", "17"}, {"JVMNeedsDesktop", boolean(true)}},
     {"JVMRuntime"},
     [](BundleBuilder&, const std::string& home) {
       installRuntime(home + "/.jdks/headless-17", "17.0.15");
     },
     {},
     {},
     "This application needs Java 17 or later, which could not be found.",
     true},
    {"NoMainClass",
     {},
     {"JVMMainClassName"},
     nullptr,
     {},
     {},
     "The application's Info.plist names no main class (JVMMainClassName)."},
    {"StartupCacheRecorded",
     {{"JVMStartupCache", boolean(true)}, {"JVMOptions", array({"-Dbundle=1"})}},
     {},
     [](BundleBuilder& b, const std::string&) {
       b.addJavaFile("a.jar");
       releaseOfJava(b, "17.0.15");
     }},
    {"StartupCacheRefused",
     {{"JVMStartupCache", boolean(true)}},
     {},
     [](BundleBuilder& b, const std::string&) { releaseOfJava(b, "11.0.2"); }},
    {"MainModuleOnAModulePath",
     {{"JVMMainModule", "app"},
      {"JVMModulePath", array({"$APP_ROOT/Contents/Java/modules", "$JVM_RUNTIME/mods"})}}},
    {"MainModuleNamingNoClass", {{"JVMMainModule", "app"}}, {"JVMMainClassName"}},
    {"ModulePathWithTheStartupCache",
     {{"JVMStartupCache", boolean(true)},
      {"JVMModulePath", array({"$APP_ROOT/Contents/Java/modules"})},
      {"JVMOptions", array({"--add-modules=lib"})}},
     {},
     [](BundleBuilder& b, const std::string&) {
       b.addJavaFile("modules/lib.jar");
       releaseOfJava(b, "17.0.15");
     }},
    {"NoJavaDirectory",
     {},
     {},
     [](BundleBuilder& b, const std::string&) { fs::remove_all(b.javaDirectory()); },
     {},
     {},
     "The application's Contents/Java folder is missing or cannot be read."},
};

class AppbundleInspect : public BlackboxTest, public testing::WithParamInterface<InspectCase> {
 protected:
  RunOptions sameAs(const RunOptions& base) const {
    RunOptions options = base;
    options.environment = GetParam().environment;
    return options;
  }

  // inspect, run in the launcher's own environment, home and working directory.
  json inspect(const BundleBuilder& bundle, int& status) const {
    RunOptions options = sameAs(this->options());
    options.relaunchMarker = false;
    options.hideInstalledRuntimes = GetParam().hidden;
    options.arguments = {"inspect", bundle.path(), "--json", "--"};
    options.arguments.insert(options.arguments.end(), GetParam().arguments.begin(),
                             GetParam().arguments.end());
    RunResult run = runLauncher(APPBUNDLE_BINARY, options);
    status = run.exitStatus;
    json document = json::parse(run.standardOutput, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << run.describe();
    return document;
  }
};

TEST_P(AppbundleInspect, AgreesWithTheLauncher) {
  const InspectCase& row = GetParam();
  Plist info = typicalInfo();
  for (const std::string& key : row.erased) info.erase(key);
  for (const auto& [key, value] : row.settings) info.set(key, value);
  BundleBuilder bundle = typicalBundle(info);
  if (row.prepare) row.prepare(bundle, home());

  int inspectStatus = -1;
  json before = inspect(bundle, inspectStatus);
  // A dry run: no jar copied, so not even the cache folder made, nor the crash reports' folder.
  EXPECT_FALSE(fs::exists(home() + "/.cache")) << "inspect made the jar cache";
  EXPECT_FALSE(fs::exists(home() + "/.local/state")) << "inspect made the crash reports' folder";

  // The launcher as a user starts it: it relaunches itself, then hands off.
  RunOptions options = sameAs(this->options());
  options.arguments = row.arguments;
  options.relaunchMarker = false;
  options.timeLimitSeconds = 30;
  options.hideInstalledRuntimes = row.hidden;
  RunResult launched = run(bundle, options);
  ASSERT_FALSE(launched.timedOut) << launched.describe();
  std::vector<StubRecord> calls = launched.calls();

  if (row.failure) {
    EXPECT_EQ(inspectStatus, 1);
    EXPECT_FALSE(before["handsOff"].get<bool>());
    EXPECT_EQ(before["failure"]["reason"], *row.failure) << before.dump(2);
    EXPECT_TRUE(calls.empty()) << launched.describe();
    EXPECT_NE(
        std::find(launched.plainErrorLines.begin(), launched.plainErrorLines.end(), *row.failure),
        launched.plainErrorLines.end())
        << launched.describe();
    // The details too: each of their lines follows the reason.
    if (before["failure"]["details"].is_string()) {
      std::istringstream details(before["failure"]["details"].get<std::string>());
      for (std::string line; std::getline(details, line);) {
        if (line.empty()) continue;
        EXPECT_NE(std::find(launched.plainErrorLines.begin(), launched.plainErrorLines.end(), line),
                  launched.plainErrorLines.end())
            << line << "\n"
            << launched.describe();
      }
    }
    return;
  }
  // A main class that no entry holds is an error it reports, though the launch hands off.
  EXPECT_EQ(inspectStatus, before["mainClass"]["problem"].is_null() ? 0 : 1) << before.dump(2);
  ASSERT_EQ(calls.size(), 1u) << launched.describe();
  const StubRecord& call = calls[0];
  EXPECT_EQ(before["commandLine"].get<std::vector<std::string>>(), asInspectShows(call.argv));
  auto libraryPath = call.environment.find("LD_LIBRARY_PATH");
  ASSERT_NE(libraryPath, call.environment.end());
  EXPECT_EQ(before["runtime"]["LD_LIBRARY_PATH"], libraryPath->second);
  if (before["workingDirectory"]["exists"].get<bool>()) {
    EXPECT_EQ(before["workingDirectory"]["path"], call.workingDirectory);
  }
  for (const auto& [name, value] : before["environmentChanges"].items()) {
    auto set = call.environment.find(name);
    ASSERT_NE(set, call.environment.end()) << name;
    EXPECT_EQ(set->second, value.get<std::string>()) << name;
  }
  std::string classPath = call.argv[1].substr(std::string("-Djava.class.path=").size());
  std::string listed;
  for (const json& entry : before["classPath"]) {
    listed += (listed.empty() ? "" : ":") + entry["path"].get<std::string>();
  }
  EXPECT_EQ(listed, classPath);

  // The module path and the main module as the launch gives them to the runtime.
  std::string modulePath;
  for (const json& entry : before["modulePath"]) {
    modulePath += (modulePath.empty() ? "" : ":") + entry["path"].get<std::string>();
  }
  auto modulePathOption = std::find_if(call.argv.begin(), call.argv.end(), [](const auto& entry) {
    return entry.starts_with("--module-path=");
  });
  if (modulePath.empty()) {
    EXPECT_EQ(modulePathOption, call.argv.end());
  } else {
    ASSERT_NE(modulePathOption, call.argv.end());
    EXPECT_EQ(*modulePathOption, "--module-path=" + modulePath);
  }
  // The main class, or the main module with its class, ends the options; the module path
  // stands right before it.
  std::string main =
      before["mainClass"]["name"].is_string() ? before["mainClass"]["name"].get<std::string>() : "";
  if (before["mainModule"].is_string()) {
    main = "--module=" + before["mainModule"].get<std::string>() + (main.empty() ? "" : "/") + main;
  }
  auto mainAt = std::find(call.argv.begin() + 8, call.argv.end(), main);
  ASSERT_NE(mainAt, call.argv.end()) << main;
  if (modulePathOption != call.argv.end()) {
    EXPECT_EQ(modulePathOption + 1, mainAt);
  }
  for (const auto& [key, value] : row.settings) {
    if (key == "JVMMainModule") {
      EXPECT_EQ(before["mainModule"], "app");
    }
    if (key == "JVMModulePath") {
      EXPECT_NE(modulePathOption, call.argv.end());
    }
  }
  if (std::string(row.name) == "ModulePathWithTheStartupCache") {
    EXPECT_EQ(before["startupCache"]["action"], "record") << before["startupCache"].dump(2);
  }

  if (std::string(row.name) == "StartupCacheRecorded") {
    EXPECT_TRUE(call.argv[8].starts_with("-XX:ArchiveClassesAtExit=/proc/self/fd/"))
        << call.argv[8];
    EXPECT_EQ(call.argv[9], "-Xlog:cds*=off");
  }
  // Each option before the main class, with its origin, as the launcher passes them.
  std::vector<std::string> shown;
  for (const json& entry : before["options"]) shown.push_back(entry["option"]);
  std::vector<std::string> passed = asInspectShows(call.argv);
  // The main class, or the main module's entry.
  auto mainClass = passed.begin() + (mainAt - call.argv.begin());
  EXPECT_EQ(shown, std::vector<std::string>(passed.begin() + 8, mainClass));
  if (std::string(row.name) == "UserOptionsFileAfterTheBundlesOptions") {
    const std::string file = home() + "/.config/com.example.App/jvm.options";
    const json expected = {
        {{"option", "-Xmx1g"}, {"origin", "bundle"}},
        {{"option", "-Xms64m"}, {"origin", "bundle"}},
        {{"option", "-Xss2m"}, {"origin", "preferences"}},
        {{"option", "-Xmx4g"}, {"origin", file}},
        {{"option", "-XX:ErrorFile=" + home() + "/.local/state/com.example.App/hs_err_pid%p.log"},
         {"origin", "launcher"}}};
    EXPECT_EQ(before["options"], expected) << before.dump(2);
  }
  if (std::string(row.name) == "UserOverridesOfDefaultOptions") {
    const json expected =
        json::parse(R"([{"key": "heap", "value": "-Xmx2g", "replaces": "-Xmx512m"},
                                          {"key": "log", "value": "-Dlog=1", "replaces": null}])");
    EXPECT_EQ(before["defaultOptionOverrides"], expected);
  }

  // After the launch the cached jar is there: inspect then says so, and still agrees.
  json after = inspect(bundle, inspectStatus);
  EXPECT_EQ(after["commandLine"], before["commandLine"]);
  if (!before["cachedJar"].is_null()) {
    EXPECT_TRUE(before["cachedJar"]["wouldCopy"].get<bool>());
    EXPECT_FALSE(after["cachedJar"]["wouldCopy"].get<bool>());
  }
}

INSTANTIATE_TEST_SUITE_P(Bundles, AppbundleInspect, testing::ValuesIn(kInspectCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AppbundleInspectOutput : public BlackboxTest {
 protected:
  RunResult inspect(const BundleBuilder& bundle, std::vector<std::string> extra = {}) const {
    RunOptions options = this->options();
    options.relaunchMarker = false;
    options.arguments = {"inspect", bundle.path()};
    options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
    return runLauncher(APPBUNDLE_BINARY, options);
  }
};

// The text form's "Arg N" lines are the command line the launcher hands off.
TEST_F(AppbundleInspectOutput, TextShowsTheCommandLineAsArgLines) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  bundle.addJavaFile("a.jar").addJavaFile("Classes/example/Main.class", "class");
  RunResult shown = inspect(bundle, {"--", "one", "two words"});
  EXPECT_EQ(shown.exitStatus, 0) << shown.describe();
  std::vector<std::string> argLines;
  std::istringstream lines(shown.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("  Arg ")) argLines.push_back(line);
  }
  RunOptions options = this->options();
  options.arguments = {"one", "two words"};
  RunResult launched = run(bundle, options);
  std::vector<StubRecord> calls = launched.calls();
  ASSERT_EQ(calls.size(), 1u) << launched.describe();
  std::vector<std::string> expected;
  const std::vector<std::string>& argv = calls[0].argv;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    expected.push_back("  Arg " + std::to_string(i) + ": '" + argv[i] + "'");
  }
  EXPECT_EQ(argLines, expected);
  EXPECT_TRUE(shown.standardOutput.ends_with("The launcher would hand off to JLI_Launch.\n"));
}

// A file name that is not UTF-8 reaches the JSON document with its bad bytes replaced.
TEST_F(AppbundleInspectOutput, BytesThatAreNotUtf8AreReplacedInJson) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  bundle.addJavaFile("caf\xe9.jar").addJavaFile("Classes/example/Main.class", "class");
  RunResult shown = inspect(bundle, {"--json"});
  EXPECT_EQ(shown.exitStatus, 0) << shown.describe();
  json document = json::parse(shown.standardOutput, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << shown.standardOutput;
  EXPECT_EQ(document["classPath"][1]["path"], bundle.javaDirectory() + "/caf\xef\xbf\xbd.jar");
}

// Wrong kinds are named as the launcher names them, without the launcher's log lines.
TEST_F(AppbundleInspectOutput, SettingsShowTheirKindsAndWrongKinds) {
  Plist info = typicalInfo();
  info.set("JVMVersion", integer(17));
  info.set("JVMOptions", array({"-Da", integer(3)}));
  info.set("JREPreferred", "yes");
  BundleBuilder bundle = typicalBundle(info);
  bundle.addJavaFile("Classes/example/Main.class", "class");
  RunResult shown = inspect(bundle);
  EXPECT_EQ(shown.exitStatus, 0) << shown.describe();
  for (const char* line : {"  JVMVersion (integer) = 17\n    warning: not a string: ignored\n",
                           "  JVMOptions (array) = [\"-Da\", 3]\n    warning: 1 entry is not a "
                           "string and is skipped (array)\n",
                           "  JREPreferred (string) = \"yes\" (reads as true)\n"}) {
    EXPECT_NE(shown.standardOutput.find(line), std::string::npos) << line << shown.standardOutput;
  }
  EXPECT_TRUE(shown.log.empty()) << shown.describe();
}

// The main class is looked up in the class path's entries, jars and folders, in their order.
TEST_F(AppbundleInspectOutput, NamesTheEntryThatHoldsTheMainClassOrSaysNoneDoes) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  bundle.addJavaFile("Classes/other/Thing.class", "class");
  writeJar(bundle.javaDirectory() + "/app.jar", {{"example/Main.class", "class"}});
  RunResult shown = inspect(bundle, {"--json"});
  json document = json::parse(shown.standardOutput, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << shown.describe();
  EXPECT_EQ(document["mainClass"]["heldBy"], bundle.javaDirectory() + "/app.jar");
  EXPECT_TRUE(document["mainClass"]["problem"].is_null());

  fs::remove(bundle.javaDirectory() + "/app.jar");
  bundle.addJavaFile("Classes/example/Main.class", "class");
  document = json::parse(inspect(bundle, {"--json"}).standardOutput, nullptr, false);
  EXPECT_EQ(document["mainClass"]["heldBy"], bundle.javaDirectory() + "/Classes");

  fs::remove_all(bundle.javaDirectory() + "/Classes");
  shown = inspect(bundle);
  // The launcher would still hand off, but the error reported fails the check.
  EXPECT_EQ(shown.exitStatus, 1) << shown.describe();
  EXPECT_TRUE(shown.standardOutput.ends_with("The launcher would hand off to JLI_Launch.\n"));
  EXPECT_NE(shown.standardOutput.find("  error: no class path entry holds example.Main: the Java "
                                      "runtime would start and fail to find it\n"),
            std::string::npos)
      << shown.standardOutput;
}

// The jars each manifest names, followed through the jars they name, and whether each is there:
// an absolute one elsewhere, a relative one, a missing one, a URL that is no file, itself.
TEST_F(AppbundleInspectOutput, ListsTheJarsEachManifestNames) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  std::string elsewhere = folder() + "/share/java";
  makeFolders(elsewhere);
  writeJar(elsewhere + "/util.jar",
           {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nClass-Path: ../../gone.jar\n\n"}});
  writeJar(bundle.javaDirectory() + "/lib.jar", {{"lib/A.class", "class"}});
  writeJar(bundle.javaDirectory() + "/app.jar",
           {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nClass-Path: " + elsewhere +
                                         "/util.jar lib.jar\n  missing.jar http://x/y.jar ./app.ja"
                                         "r\n\n"},
            {"example/Main.class", "class"}});
  RunResult shown = inspect(bundle);
  EXPECT_EQ(shown.exitStatus, 0) << shown.describe();
  std::string java = bundle.javaDirectory();
  std::string expected =
      "Class-Path of " + java + "/app.jar's manifest:\n  " + elsewhere + "/util.jar -> " +
      elsewhere + "/util.jar\n  lib.jar -> " + java + "/lib.jar\n  missing.jar -> " + java +
      "/missing.jar (missing)\n  http://x/y.jar -> (not a local file)\n  "
      "./app.jar -> " +
      java + "/app.jar\nClass-Path of " + elsewhere +
      "/util.jar's manifest:\n  ../../gone.jar -> " + folder() + "/gone.jar (missing)\n";
  EXPECT_NE(shown.standardOutput.find(expected), std::string::npos) << shown.standardOutput;
  json document = json::parse(inspect(bundle, {"--json"}).standardOutput, nullptr, false);
  ASSERT_FALSE(document.is_discarded());
  EXPECT_EQ(document["manifestClassPath"][0]["names"][2],
            json({{"text", "missing.jar"}, {"path", java + "/missing.jar"}, {"exists", false}}));
}

TEST_F(AppbundleInspectOutput, UsageErrors) {
  RunOptions options = this->options();
  options.relaunchMarker = false;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"inspect"}, {"inspect", "a", "b"}, {"inspect", "--colour"}}) {
    options.arguments = arguments;
    RunResult run = runLauncher(APPBUNDLE_BINARY, options);
    EXPECT_EQ(run.exitStatus, 2) << run.describe();
    EXPECT_TRUE(run.standardOutput.empty());
  }
  options.arguments = {"inspect", folder() + "/None.app"};
  RunResult missing = runLauncher(APPBUNDLE_BINARY, options);
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.standardError,
            "appbundle inspect: " + folder() + "/None.app: no such bundle\n");
}

}  // namespace
}  // namespace blackbox
