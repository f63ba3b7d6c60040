// The JVM start-up cache that JVMStartupCache asks for: which options a runtime gets (with the
// stand-in library, whose home holds a release file of the test's making), and the whole life
// of a cache on the installed JDKs: created, used, replaced, refused when damaged.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/open_count.h"
#include "support/run.h"
#include "support/tool.h"
#include "support/waiting.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using blackbox::PrintTo;
using test_support::awaitUntil;

// ---- Which options, with the stand-in runtime ----------------------------------------------

struct OptionCase {
  const char* name;
  std::string release;                 // the runtime's release file; empty: none
  std::vector<std::string> homeFiles;  // files made below the runtime's home
  std::vector<std::pair<std::string, Plist>> settings;
  std::vector<std::pair<std::string, std::string>> environment;
  // Prefixes of the entries inserted after the eight fixed ones; empty: none inserted.
  std::vector<std::string> inserted;
  const char* trace;  // a piece of the startup cache's trace line
  bool nonEmptyClasses = false;
};

const char kRelease17[] =
    "JAVA_VERSION=\"17.0.15\"\nJAVA_RUNTIME_VERSION=\"17.0.15+6-Debian-1deb12u1\"\n";
const char kRelease25[] = "JAVA_VERSION=\"25.0.3\"\nJAVA_RUNTIME_VERSION=\"25.0.3+9-LTS\"\n";
// The JVM records into a file in memory, which the launcher saves as the process exits.
const char kRecorded[] = "/proc/self/fd/";

const OptionCase kOptionCases[] = {
    {"Java17WithBaseArchiveRecordsADynamicArchive",
     kRelease17,
     {"lib/server/classes.jsa"},
     {},
     {},
     {std::string("-XX:ArchiveClassesAtExit=") + kRecorded, "-Xlog:cds*=off"},
     "dynamic AppCDS archive, creating '"},
    {"Java17WithoutBaseArchiveHasNone",
     kRelease17,
     {},
     {},
     {},
     {},
     "none, Java 17 has no base archive"},
    {"Java25RecordsTheAotConfigurationQuietly",
     kRelease25,
     {"bin/java", "lib/jspawnhelper"},
     {},
     {},
     {"-XX:AOTMode=record", std::string("-XX:AOTConfiguration=") + kRecorded, "-Xlog:aot*=off",
      "-Xlog:cds*=off", "-XX:+UnlockDiagnosticVMOptions", "-XX:-DisplayVMOutput"},
     "AOT cache, recording '"},
    {"Java25WithoutItsJavaToolHasNone",
     kRelease25,
     {"lib/jspawnhelper", "lib/server/classes.jsa"},
     {},
     {},
     {},
     "none, Java 25 lacks bin/java or lib/jspawnhelper"},
    {"Java11HasNone",
     "JAVA_VERSION=\"11.0.2\"\nJAVA_RUNTIME_VERSION=\"11.0.2+9\"\n",
     {"lib/server/classes.jsa"},
     {},
     {},
     {},
     "none, Java 11 has no dynamic archive"},
    {"Java8NumberingHasNone",
     "JAVA_VERSION=\"1.8.0_402\"\nJAVA_RUNTIME_VERSION=\"1.8.0_402-b06\"\n",
     {"lib/server/classes.jsa"},
     {},
     {},
     {},
     "none, Java 8 has no dynamic archive"},
    {"NoReleaseFileHasNone", "", {}, {}, {}, {}, "none, the runtime's release file gives no"},
    {"JlinkedReleaseWithoutRuntimeVersionStillRecords",
     "JAVA_VERSION=\"17.0.15\"\nMODULES=\"java.base\"\n",
     {"lib/server/classes.jsa"},
     {},
     {},
     {std::string("-XX:ArchiveClassesAtExit=") + kRecorded, "-Xlog:cds*=off"},
     "dynamic AppCDS archive, creating '"},
    {"NoJavaVersionHasNone",
     "JAVA_RUNTIME_VERSION=\"17.0.15+6\"\n",
     {"lib/server/classes.jsa"},
     {},
     {},
     {},
     "none, the runtime's release file gives no JAVA_VERSION"},
    {"BundleOptionSettingXshareHasNone",
     kRelease17,
     {"lib/server/classes.jsa"},
     {{"JVMOptions", array({"-Xshare:off"})}},
     {},
     {},
     "none, the option '-Xshare:off'"},
    {"DefaultOptionNamingAnArchiveHasNone",
     kRelease17,
     {"lib/server/classes.jsa"},
     {{"JVMDefaultOptions", dict({{"cds", "-XX:SharedArchiveFile=/tmp/x.jsa"}})}},
     {},
     {},
     "none, the option '-XX:SharedArchiveFile=/tmp/x.jsa'"},
    {"AotOptionOfTheBundleHasNone",
     kRelease25,
     {"bin/java", "lib/jspawnhelper"},
     {{"JVMOptions", array({"-XX:+AOTClassLinking"})}},
     {},
     {},
     "none, the option '-XX:+AOTClassLinking'"},
    {"ToolOptionsNamingAnArchiveHaveNone",
     kRelease17,
     {"lib/server/classes.jsa"},
     {},
     {{"JAVA_TOOL_OPTIONS", "-Dx=1 -XX:ArchiveClassesAtExit=/tmp/y.jsa"}},
     {},
     "none, JAVA_TOOL_OPTIONS sets class sharing"},
    {"NonEmptyClassesFolderHasNone",
     kRelease17,
     {"lib/server/classes.jsa"},
     {},
     {},
     {},
     "none, the class path folder '{B}/Contents/Java/Classes' is not empty",
     true},
    {"FalseKeyHasNone",
     kRelease17,
     {"lib/server/classes.jsa"},
     {{"JVMStartupCache", boolean(false)}},
     {},
     {},
     nullptr},
};

class StartupCacheOptions : public BlackboxTest,
                            public ::testing::WithParamInterface<OptionCase> {};

const std::vector<std::string>& kHead = blackbox::BlackboxTest::typicalCommandLineHead();

TEST_P(StartupCacheOptions, InsertsTheRuntimesOptionsAfterTheFixedEntries) {
  const OptionCase& row = GetParam();
  Plist info = typicalInfo();
  info.set("JVMStartupCache", boolean(true));
  info.set("JVMOptions", array({"-Dbundle=1"}));
  for (const auto& [key, value] : row.settings) info.set(key, value);
  BundleBuilder bundle = typicalBundle(info);
  std::string home = bundle.path() + "/Contents/PlugIns/jdk.jdk/Contents/Home";
  if (!row.release.empty()) writeFile(home + "/release", row.release);
  for (const std::string& file : row.homeFiles) writeFile(home + "/" + file, "x");
  if (row.nonEmptyClasses) bundle.addJavaFile("Classes/a/A.class", "x");

  RunOptions options = this->options();
  options.environment = row.environment;
  options.environment.push_back({"TRACE", "1"});
  RunResult result = run(bundle, options);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_FALSE(calls.empty()) << result.describe();
  const std::vector<std::string>& argv = calls[0].argv;

  std::vector<std::string> head = expand(kHead, bundle);
  ASSERT_GE(argv.size(), head.size() + row.inserted.size() + 2) << result.describe();
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 8), head);
  for (std::size_t i = 0; i < row.inserted.size(); ++i) {
    EXPECT_TRUE(argv[8 + i].starts_with(expand(row.inserted[i], bundle)))
        << "Arg " << 8 + i << ": " << argv[8 + i];
  }
  std::vector<std::string> tail;
  for (const auto& [key, value] : info.dictionary) {
    if (key == "JVMOptions") {
      for (const Plist& option : value.array) tail.push_back(option.string);
    }
  }
  for (const auto& [key, value] : info.dictionary) {
    if (key == "JVMDefaultOptions") {
      for (const auto& entry : value.dictionary) tail.push_back(entry.second.string);
    }
  }
  tail.push_back(expand(kCrashReportOption, bundle));
  tail.push_back("example.Main");
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 8 + row.inserted.size(), argv.end()), tail);

  std::vector<std::string> lines;
  for (const std::string& text : result.logTexts()) {
    if (text.starts_with("Startup cache: ")) lines.push_back(text);
  }
  if (row.trace == nullptr) {
    EXPECT_TRUE(lines.empty()) << result.describe();
    EXPECT_FALSE(fs::exists(this->home() + "/.cache/com.example.App/startup"));
  } else {
    ASSERT_EQ(lines.size(), 1u) << result.describe();
    EXPECT_NE(lines[0].find(expand(row.trace, bundle)), std::string::npos) << lines[0];
  }
  // The stand-in writes no cache, so a temporary file it was given is gone after the run.
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(this->home() + "/.cache/com.example.App/startup", error)) {
    ADD_FAILURE() << "left in the startup folder: " << entry.path();
  }
  EXPECT_TRUE(result.plainErrorLines.empty()) << result.describe();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupCacheOptions, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

using StartupCacheRun = BlackboxTest;

// The key of the cache a traced launch used or recorded in the startup folder, as its trace says.
std::string tracedKey(const RunResult& result, const std::string& folder) {
  std::string key;
  for (const std::string& text : result.logTexts()) {
    std::size_t at = text.find(folder + "/");
    if (text.starts_with("Startup cache: ") && at != std::string::npos) {
      key = text.substr(at + folder.size() + 1, 32);
    }
  }
  return key;
}

// What the cache's name needs of each jar (its manifest's Class-Path) is remembered in the
// startup folder: a later launch does not open an unchanged jar, and reads one again that
// changed, even with its size and modification time as they were.
TEST_F(StartupCacheRun, UnchangedJarsAreNotOpenedAgainAndChangedOnesAreRead) {
  Plist info = typicalInfo();
  info.set("JVMStartupCache", boolean(true));
  // The stand-in runtime reads the first entry itself.
  info.set("JVMClassPath",
           array({"$APP_ROOT/Contents/Java/first.jar", "$APP_ROOT/Contents/Java/a.jar"}));
  BundleBuilder bundle = typicalBundle(info);
  std::string home = bundle.path() + "/Contents/PlugIns/jdk.jdk/Contents/Home";
  writeFile(home + "/release", kRelease17);
  writeFile(home + "/lib/server/classes.jsa", "x");
  const std::string java = bundle.javaDirectory();
  auto writeMainJar = [&](const char* dependency) {
    writeJar(java + "/a.jar",
             {{"META-INF/MANIFEST.MF",
               std::string("Manifest-Version: 1.0\nClass-Path: ") + dependency + "\n\n"}});
    setModificationTime(java + "/a.jar", 1700000000);
  };
  writeMainJar("b.jar");
  writeJar(java + "/first.jar", {{"f/F.class", "f"}});
  writeJar(java + "/b.jar", {{"b/B.class", "b"}});
  writeJar(java + "/c.jar", {{"c/C.class", "c"}});
  const std::string folder = this->home() + "/.cache/com.example.App/startup";

  // The key of the cache a launch records, and how often it opened the main jar.
  auto launch = [&] {
    OpenCount opens(java + "/a.jar");
    RunOptions options = this->options();
    options.environment = {{"TRACE", "1"}};
    RunResult result = run(bundle, options);
    EXPECT_EQ(result.exitStatus, 0) << result.describe();
    std::string key = tracedKey(result, folder);
    EXPECT_EQ(key.size(), 32u) << result.describe();
    return std::pair(key, opens.count());
  };
  auto [first, firstOpens] = launch();
  EXPECT_EQ(firstOpens, 1);
  auto [again, againOpens] = launch();
  EXPECT_EQ(again, first);
  EXPECT_EQ(againOpens, 0) << "an unchanged jar costs its status alone";

  std::uintmax_t size = fs::file_size(java + "/a.jar");
  writeMainJar("c.jar");
  ASSERT_EQ(fs::file_size(java + "/a.jar"), size);
  auto [changed, changedOpens] = launch();
  EXPECT_EQ(changedOpens, 1);
  EXPECT_NE(changed, first) << "the jar now names another";
  // The same key as a launch that remembers nothing.
  fs::remove(folder + "/jars.memo");
  auto [fresh, freshOpens] = launch();
  EXPECT_EQ(fresh, changed);
  EXPECT_EQ(freshOpens, 1);
}

// A relative class path entry is found from the folder the launch changes to: the cache's name
// that inspect plans, from whatever folder it runs in, is the one the launch records.
TEST_F(StartupCacheRun, InspectNamesTheCacheOfTheFolderTheLaunchRunsIn) {
  Plist info = typicalInfo();
  info.set("JVMStartupCache", boolean(true));
  info.set("WorkingDirectory", "$APP_ROOT/Contents");
  info.set("JVMClassPath", array({"Java/app.jar"}));
  BundleBuilder bundle = typicalBundle(info);
  std::string home = bundle.path() + "/Contents/PlugIns/jdk.jdk/Contents/Home";
  writeFile(home + "/release", kRelease17);
  writeFile(home + "/lib/server/classes.jsa", "x");
  writeJar(bundle.javaDirectory() + "/app.jar", {{"example/Main.class", "a"}});
  const std::string folder = this->home() + "/.cache/com.example.App/startup";

  RunOptions options = this->options();
  options.environment = {{"TRACE", "1"}};
  RunResult launched = run(bundle, options);
  ASSERT_EQ(launched.exitStatus, 0) << launched.describe();
  std::string key = tracedKey(launched, folder);
  ASSERT_EQ(key.size(), 32u) << launched.describe();

  for (const std::string& from : {std::string("/"), this->folder()}) {
    RunOptions inspect = this->options();
    inspect.relaunchMarker = false;
    inspect.workingDirectory = from;
    inspect.arguments = {"inspect", bundle.path(), "--json"};
    RunResult inspected = runLauncher(APPBUNDLE_BINARY, inspect);
    ASSERT_EQ(inspected.exitStatus, 0) << inspected.describe();
    nlohmann::json shown = nlohmann::json::parse(inspected.standardOutput, nullptr, false);
    ASSERT_FALSE(shown.is_discarded()) << inspected.describe();
    EXPECT_EQ(shown["startupCache"]["file"].get<std::string>().substr(0, folder.size() + 33),
              folder + "/" + key)
        << "inspected from " << from << ": " << shown["startupCache"];
  }
}

// ---- The whole life of a cache, on the installed JDKs --------------------------------------

struct Jdk {
  std::string name;
  std::string home;
  bool aot;  // Java 25 and later: record, create in the background, use
};

std::vector<Jdk> cacheJdks() {
  return {{"jdk17", "/usr/lib/jvm/java-17-openjdk-amd64", false},
          {"jdk25", "/usr/lib/jvm/temurin-25-jdk-amd64", true}};
}

// A main class and a class of a second jar that its manifest's Class-Path names; the text
// tells which build of the jars runs.
std::string mainSource() {
  return R"(package cachetest;

public final class Main {
  public static void main(String[] args) {
    System.out.println("greeting=" + Message.text());
    System.out.println("items=" + java.util.List.of("a", "b").stream()
        .map(String::toUpperCase).collect(java.util.stream.Collectors.joining(",")));
    System.out.println("cachetest: done");
  }
}
)";
}

std::string messageSource(const std::string& text) {
  return "package cachetest;\n\npublic final class Message {\n  public static String text() {\n"
         "    return \"" +
         text + "\";\n  }\n}\n";
}

// What the tests on an installed JDK share; `jdk()` is the one they run on.
class JdkCacheTest : public BlackboxTest {
 protected:
  virtual const Jdk& jdk() const = 0;

  void SetUp() override {
    const Jdk& installed = jdk();
    if (access((installed.home + "/bin/javac").c_str(), X_OK) != 0 ||
        access((installed.home + "/lib/libjli.so").c_str(), R_OK) != 0) {
      GTEST_SKIP() << installed.home << " is not installed";
    }
  }

  std::string tool(const std::string& name) const { return jdk().home + "/bin/" + name; }
  std::string startupFolder() const { return home() + "/.cache/com.example.Cached/startup"; }
  std::string classLog() const { return folder() + "/classes.log"; }

  void runTool(const std::vector<std::string>& arguments) {
    RunOptions options = this->options();
    options.relaunchMarker = false;
    options.timeLimitSeconds = 120;
    options.arguments.assign(arguments.begin() + 1, arguments.end());
    RunResult run = runLauncher(arguments.front(), options);
    ASSERT_EQ(run.exitStatus, 0) << arguments.front() << ": " << run.describe();
  }

  // Contents/Java/app.jar, whose manifest names lib/message.jar, which holds Message.
  void buildJars(const BundleBuilder& bundle, const std::string& message, long long appTime,
                 long long messageTime) {
    buildJarsIn(bundle.javaDirectory(), message, appTime, messageTime);
  }

  void buildJarsIn(const std::string& java, const std::string& message, long long appTime,
                   long long messageTime) {
    std::string sources = folder() + "/src-" + message;
    std::string classes = folder() + "/classes-" + message;
    writeFile(sources + "/cachetest/Main.java", mainSource());
    writeFile(sources + "/cachetest/Message.java", messageSource(message));
    writeFile(sources + "/manifest.txt", "Class-Path: lib/message.jar\n");
    ASSERT_NO_FATAL_FAILURE(runTool({tool("javac"), "-d", classes, sources + "/cachetest/Main.java",
                                     sources + "/cachetest/Message.java"}));
    makeFolders(java + "/lib");
    ASSERT_NO_FATAL_FAILURE(
        runTool({tool("jar"), "--create", "--file", java + "/app.jar", "--manifest",
                 sources + "/manifest.txt", "-C", classes, "cachetest/Main.class"}));
    ASSERT_NO_FATAL_FAILURE(runTool({tool("jar"), "--create", "--file", java + "/lib/message.jar",
                                     "-C", classes, "cachetest/Message.class"}));
    // A rebuild within the same second still shows as a change.
    setModificationTime(java + "/app.jar", appTime);
    setModificationTime(java + "/lib/message.jar", messageTime);
  }

  BundleBuilder makeBundle(const std::string& name = "Cached", bool cache = true) {
    BundleBuilder bundle(folder(), name);
    fs::path library = bundle.runtimeLibrary("runtime");
    makeFolders(library.parent_path().string());
    std::error_code error;
    fs::create_symlink(jdk().home + "/lib/libjli.so", library, error);
    EXPECT_FALSE(error) << error.message();
    bundle.writeInfo(dict({
        {"CFBundleName", "Cached"},
        {"CFBundleIdentifier", "com.example.Cached"},
        {"JVMRuntime", "runtime"},
        {"JVMMainClassName", "cachetest.Main"},
        {"JVMStartupCache", boolean(cache)},
        // The class loading log goes to a file, not to the application's output.
        {"JVMOptions", array({"-Xlog:class+load=info:file=" + classLog()})},
    }));
    return bundle;
  }

  // Marked, the launcher takes the launch path at once; unmarked, it relaunches itself first, as
  // when a user starts it.
  RunResult launch(const BundleBuilder& bundle, bool marked = true) {
    RunOptions options = this->options();
    options.timeLimitSeconds = 120;
    options.relaunchMarker = marked;
    options.environment = {
        {"TRACE", "1"},
        // The JVM runs inside the sanitizer build's launcher: see the end-to-end test.
        {"ASAN_OPTIONS",
         "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"},
    };
    RunResult result = run(bundle, options);
    EXPECT_FALSE(result.timedOut) << result.describe();
    EXPECT_EQ(result.exitStatus, 0) << result.describe();
    // Nothing but the launcher's own log lines on standard error, on every launch.
    EXPECT_TRUE(result.plainErrorLines.empty()) << result.describe();
    return result;
  }

  static std::string cacheTrace(const RunResult& result) {
    for (const std::string& text : result.logTexts()) {
      if (text.starts_with("Startup cache: ")) return text;
    }
    return "(no startup cache line)";
  }

  static std::string quotedFile(const std::string& trace) {
    std::size_t open = trace.find('\'');
    std::size_t close = trace.find('\'', open + 1);
    if (open == std::string::npos || close == std::string::npos) return "";
    return trace.substr(open + 1, close - open - 1);
  }

  std::vector<std::string> startupFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(startupFolder(), error)) {
      // The jars' memo beside the cache's files is no file of the cache.
      if (entry.path().filename() != "jars.memo") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The complete cache (not a configuration, not a temporary file), once there is one.
  std::optional<std::string> completeCache() const {
    std::string extension = jdk().aot ? ".aot" : ".jsa";
    for (const std::string& name : startupFiles()) {
      if (name.ends_with(extension) && name.find("-tmp") == std::string::npos) {
        return startupFolder() + "/" + name;
      }
    }
    return std::nullopt;
  }

  // Runs launches until one uses the cache: on Java 25 the second launch makes it in a detached
  // process, which is awaited (without any claim on how long it takes).
  void createCache(const BundleBuilder& bundle, const std::string& expectedOutput) {
    RunResult first = launch(bundle);
    EXPECT_EQ(first.standardOutput, expectedOutput);
    std::string trace = cacheTrace(first);
    EXPECT_NE(trace.find(jdk().aot ? "recording '" : "creating '"), std::string::npos) << trace;
    if (jdk().aot) {
      RunResult second = launch(bundle);
      EXPECT_EQ(second.standardOutput, expectedOutput);
      EXPECT_NE(cacheTrace(second).find("creating it in the background"), std::string::npos)
          << cacheTrace(second);
      awaitUntil([&] { return completeCache().has_value(); }, 120s, 100ms);
    }
    ASSERT_TRUE(completeCache()) << "startup folder: " << ::testing::PrintToString(startupFiles());
  }

  std::string classSource(const std::string& className) const {
    std::ifstream in(classLog());
    std::string line;
    std::string found = "(not loaded)";
    while (std::getline(in, line)) {
      std::size_t at = line.find(" " + className + " source: ");
      if (at != std::string::npos) found = line.substr(at + className.size() + 10);
    }
    return found;
  }
};

class StartupCacheOnJdk : public JdkCacheTest, public ::testing::WithParamInterface<Jdk> {
 protected:
  const Jdk& jdk() const override { return GetParam(); }
};

const char kFirstOutput[] = "greeting=first\nitems=A,B\ncachetest: done\n";

// What appbundle inspect shows of a launch is the command line the launch then traces, at each
// step of the cache's life: recording, making the AOT cache in the background, using the cache.
TEST_P(StartupCacheOnJdk, InspectShowsTheCommandLineOfEachLaunch) {
  BundleBuilder bundle = makeBundle();
  ASSERT_NO_FATAL_FAILURE(buildJars(bundle, "first", 1700000000, 1700000000));
  RunOptions options = this->options();
  options.relaunchMarker = false;
  options.timeLimitSeconds = 120;
  options.arguments = {"inspect", bundle.path(), "--json"};
  for (int step = 0; step < 3; ++step) {
    RunResult inspected = runLauncher(APPBUNDLE_BINARY, options);
    ASSERT_EQ(inspected.exitStatus, 0) << inspected.describe();
    nlohmann::json shown = nlohmann::json::parse(inspected.standardOutput, nullptr, false);
    ASSERT_FALSE(shown.is_discarded()) << inspected.describe();

    RunResult launched = launch(bundle);
    EXPECT_EQ(launched.standardOutput, kFirstOutput);
    std::vector<std::string> commandLine = launched.tracedCommandLine();
    EXPECT_EQ(shown["commandLine"].get<std::vector<std::string>>(), asInspectShows(commandLine))
        << cacheTrace(launched);
    if (cacheTrace(launched).find("using '") != std::string::npos) {
      EXPECT_EQ(shown["startupCache"]["action"], "use");
      std::vector<std::string> expected = {
          std::string(GetParam().aot ? "-XX:AOTCache=" : "-XX:SharedArchiveFile=") +
              *completeCache(),
          GetParam().aot ? "-Xlog:aot*=off" : "-Xlog:cds*=off"};
      ASSERT_GE(commandLine.size(), 10u);
      EXPECT_EQ(std::vector<std::string>(commandLine.begin() + 8, commandLine.begin() + 10),
                expected);
      return;
    }
    // The AOT cache is made by a detached process: the next launch finds it complete.
    if (cacheTrace(launched).find("in the background") != std::string::npos) {
      awaitUntil([&] { return completeCache().has_value(); }, 120s, 100ms);
    }
  }
  ADD_FAILURE() << "no launch used the cache: " << ::testing::PrintToString(startupFiles());
}
const char kSecondOutput[] = "greeting=second\nitems=A,B\ncachetest: done\n";

TEST_P(StartupCacheOnJdk, FirstLaunchesCreateItLaterOnesUseIt) {
  BundleBuilder bundle = makeBundle();
  ASSERT_NO_FATAL_FAILURE(buildJars(bundle, "first", 1700000000, 1700000000));
  ASSERT_NO_FATAL_FAILURE(createCache(bundle, kFirstOutput));

  for (bool marked : {true, false}) {
    RunResult used = launch(bundle, marked);
    EXPECT_EQ(used.standardOutput, kFirstOutput);
    EXPECT_EQ(cacheTrace(used),
              "Startup cache: " + std::string(jdk().aot ? "AOT cache" : "dynamic AppCDS archive") +
                  ", using '" + *completeCache() + "'");
    // Classes of both jars, and of the runtime, come from the cache.
    EXPECT_TRUE(classSource("cachetest.Main").starts_with("shared objects file"))
        << classSource("cachetest.Main");
    EXPECT_TRUE(classSource("cachetest.Message").starts_with("shared objects file"))
        << classSource("cachetest.Message");
  }
  EXPECT_EQ(startupFiles().size(), 1u) << ::testing::PrintToString(startupFiles());

  // The same application without the key: the same output, and the cache is left alone.
  BundleBuilder plain = makeBundle("Plain", false);
  ASSERT_NO_FATAL_FAILURE(buildJars(plain, "first", 1700000000, 1700000000));
  RunResult without = launch(plain);
  EXPECT_EQ(without.standardOutput, kFirstOutput);
  EXPECT_EQ(cacheTrace(without), "(no startup cache line)");
  EXPECT_EQ(classSource("cachetest.Message").find("shared objects file"), std::string::npos);
}

// The trap of a cache that outlives its jars: after a rebuild of a jar that only a manifest names,
// the new classes run, and the old cache goes once the new one is complete.
TEST_P(StartupCacheOnJdk, ChangedJarGivesANewCacheAndTheNewClassesRun) {
  BundleBuilder bundle = makeBundle();
  ASSERT_NO_FATAL_FAILURE(buildJars(bundle, "first", 1700000000, 1700000000));
  ASSERT_NO_FATAL_FAILURE(createCache(bundle, kFirstOutput));
  std::string old = *completeCache();

  // Only the jar that the manifest's Class-Path names differs: app.jar is the same file again.
  ASSERT_NO_FATAL_FAILURE(buildJars(bundle, "second", 1700000000, 1700000100));
  RunResult changed = launch(bundle);
  EXPECT_EQ(changed.standardOutput, kSecondOutput);
  EXPECT_EQ(cacheTrace(changed).find("using"), std::string::npos) << cacheTrace(changed);
  EXPECT_EQ(quotedFile(cacheTrace(changed)).find(fs::path(old).stem().string().substr(0, 32)),
            std::string::npos)
      << "a new name: " << cacheTrace(changed);

  if (jdk().aot) {
    RunResult creating = launch(bundle);
    EXPECT_EQ(creating.standardOutput, kSecondOutput);
    awaitUntil([&] { return !fs::exists(old); }, 120s, 100ms);
  }
  EXPECT_FALSE(fs::exists(old)) << ::testing::PrintToString(startupFiles());
  ASSERT_TRUE(completeCache());
  RunResult used = launch(bundle);
  EXPECT_EQ(used.standardOutput, kSecondOutput);
  EXPECT_NE(cacheTrace(used).find("using '" + *completeCache() + "'"), std::string::npos)
      << cacheTrace(used);
  EXPECT_TRUE(classSource("cachetest.Message").starts_with("shared objects file"));
}

// A file that is not what the launcher completed is never handed to the JVM (a truncated
// archive crashes Java 17): the launch runs without it and makes a new one.
TEST_P(StartupCacheOnJdk, TruncatedForeignOrUnfinishedFilesAreNeverUsed) {
  BundleBuilder bundle = makeBundle();
  ASSERT_NO_FATAL_FAILURE(buildJars(bundle, "first", 1700000000, 1700000000));
  ASSERT_NO_FATAL_FAILURE(createCache(bundle, kFirstOutput));
  std::string cache = *completeCache();
  std::string bytes;
  {
    std::ifstream in(cache, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string name = fs::path(cache).filename().string();
  std::string key = name.substr(0, 32);
  std::string extension = fs::path(cache).extension().string();
  std::string release;
  {
    std::ifstream in(jdk().home + "/release");
    release.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t at = release.find("JAVA_RUNTIME_VERSION=\"");
  ASSERT_NE(at, std::string::npos);
  std::string version = release.substr(at + 22, release.find('"', at + 22) - at - 22);
  // The same size, made by another build: every mention of the version in the header changed.
  std::string foreign = bytes;
  std::string mark = "(" + version + ")";
  std::size_t ident = foreign.find(mark);
  ASSERT_NE(ident, std::string::npos);
  for (; ident != std::string::npos && ident < 4096; ident = foreign.find(mark, ident)) {
    foreign.replace(ident + 1, 2, "99");
  }

  struct Damage {
    const char* label;
    std::string file;
    std::string content;
  } damages[] = {
      {"truncated", name, bytes.substr(0, bytes.size() / 2)},
      {"another runtime's", name, foreign},
      {"left by a creation that never finished", key + "-tmp999999999" + extension, bytes},
  };
  for (const Damage& damage : damages) {
    for (const std::string& file : startupFiles()) fs::remove(startupFolder() + "/" + file);
    writeFile(startupFolder() + "/" + damage.file, damage.content);
    RunResult result = launch(bundle);
    EXPECT_EQ(result.standardOutput, kFirstOutput) << damage.label;
    EXPECT_EQ(cacheTrace(result).find("using"), std::string::npos)
        << damage.label << ": " << cacheTrace(result);
    EXPECT_EQ(classSource("cachetest.Message").find("shared objects file"), std::string::npos)
        << damage.label;
  }
}

// A caches folder that cannot be written (a file in its place, which holds even for root) means
// no cache options at all.
TEST_P(StartupCacheOnJdk, UnwritableCachesFolderLaunchesWithoutCache) {
  BundleBuilder bundle = makeBundle();
  ASSERT_NO_FATAL_FAILURE(buildJars(bundle, "first", 1700000000, 1700000000));
  writeFile(home() + "/.cache", "a file where the caches folder belongs");
  RunResult result = launch(bundle);
  EXPECT_EQ(result.standardOutput, kFirstOutput);
  EXPECT_NE(cacheTrace(result).find("none, the folder '" + startupFolder() + "' cannot be written"),
            std::string::npos)
      << cacheTrace(result);
  // No option of the cache's; the crash report option is the only -XX: one.
  for (const std::string& text : result.logTexts()) {
    if (text.find("-XX:ErrorFile=") == std::string::npos) {
      EXPECT_EQ(text.find("-XX:"), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("-Xlog:cds"), std::string::npos) << text;
  }
}

// A bundle that `appbundle create --jlink` made, with a small runtime of its own: its release file
// names only JAVA_VERSION and MODULES, so the cache's files are checked against that version and
// its build.
TEST_P(StartupCacheOnJdk, JlinkedRuntimeInTheBundleKeepsItsCache) {
  std::string jars = folder() + "/jars";
  ASSERT_NO_FATAL_FAILURE(buildJarsIn(jars, "first", 1700000000, 1700000000));
  ASSERT_NO_FATAL_FAILURE(
      runTool({APPBUNDLE_BINARY, "create", "--name", "Cached", "--identifier", "com.example.Cached",
               "--dest", folder(), "--input", jars, "--main-class", "cachetest.Main", "--jlink",
               jdk().home, "--java-options", "-Xlog:class+load=info:file=" + classLog()}));
  std::string plist = folder() + "/Cached.app/Contents/Info.plist";
  std::string text;
  {
    std::ifstream in(plist);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t dict = text.find("<dict>\n");
  ASSERT_NE(dict, std::string::npos) << text;
  text.insert(dict + 7, "\t<key>JVMStartupCache</key>\n\t<true/>\n");
  writeFile(plist, text);
  ASSERT_TRUE(fs::exists(folder() + "/Cached.app/Contents/PlugIns/runtime/Contents/Home/release"));
  BundleBuilder bundle(folder(), "Cached");

  ASSERT_NO_FATAL_FAILURE(createCache(bundle, kFirstOutput));
  RunResult used = launch(bundle);
  EXPECT_EQ(used.standardOutput, kFirstOutput);
  EXPECT_NE(cacheTrace(used).find("using '" + *completeCache() + "'"), std::string::npos)
      << cacheTrace(used);
  EXPECT_TRUE(classSource("cachetest.Message").starts_with("shared objects file"))
      << classSource("cachetest.Message");
}

INSTANTIATE_TEST_SUITE_P(Jdks, StartupCacheOnJdk, ::testing::ValuesIn(cacheJdks()),
                         [](const auto& info) { return info.param.name; });

// ---- Hazards of the files the cache depends on, on the installed JDKs ----------------------

// A tmpfs mounted over a folder (as root), by default of a few KiB, so that writes there fail as
// on a full disk; unmounted at the end.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& folder, const std::string& size = "64k")
      : folder_(folder) {
    makeFolders(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       ("size=" + size).c_str()) == 0;
  }
  /// Leaves room for no more than a few KiB beside what is there now.
  void fill() {
    struct statvfs state {};
    ASSERT_EQ(::statvfs(folder_.c_str(), &state), 0);
    unsigned long long used = (state.f_blocks - state.f_bfree) * state.f_frsize;
    std::string options = "size=" + std::to_string(used + 64 * 1024);
    ASSERT_EQ(::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                      options.c_str()),
              0)
        << std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

class StartupCacheHazards;

struct HazardCase {
  const char* name;
  // Makes the hazard once a cache (or, `before`, only the jars) is there, and launches.
  std::function<void(StartupCacheHazards&, const BundleBuilder&)> run;
  bool before = false;
  bool aotOnly = false;  // a hazard of the AOT cache's second step
};

class StartupCacheHazards : public JdkCacheTest,
                            public ::testing::WithParamInterface<std::tuple<Jdk, HazardCase>> {
 public:
  const Jdk& jdk() const override { return std::get<0>(GetParam()); }
  std::string folderPath() const { return folder(); }
  std::string homePath() const { return home(); }
  std::string startupFolderPath() const { return startupFolder(); }
  using JdkCacheTest::completeCache;
  using JdkCacheTest::startupFiles;

  // Far above a JVM's few hundred MiB, far below what the faults took.
  static constexpr long kMemoryBoundKilobytes = 2L * 1024 * 1024;

  // A launch within the bounds: status 0 and no line of the JVM (launch() checks those), the
  // output given, and a piece of the trace.
  RunResult launchExpecting(const BundleBuilder& bundle, const std::string& output,
                            const std::string& trace) {
    RunResult result = launch(bundle);
    EXPECT_EQ(result.standardOutput, output) << result.describe();
    EXPECT_NE(cacheTrace(result).find(trace), std::string::npos) << cacheTrace(result);
    EXPECT_GT(result.peakMemoryKilobytes, 0);
    EXPECT_LT(result.peakMemoryKilobytes, kMemoryBoundKilobytes);
    return result;
  }

  std::string creating() const { return jdk().aot ? "recording '" : "creating '"; }
  std::string extension() const { return jdk().aot ? ".aot" : ".jsa"; }
  std::string recordExtension() const { return jdk().aot ? ".aotconf" : ".jsa"; }

  // lib/message.jar built anew with the text, stored without compression, so that texts of one
  // length give jars of one size; its time is `time`.
  void buildStoredMessageJar(const std::string& jar, const std::string& text, long long time) {
    std::string sources = folder() + "/stored-" + text;
    writeFile(sources + "/cachetest/Message.java", messageSource(text));
    ASSERT_NO_FATAL_FAILURE(
        runTool({tool("javac"), "-d", sources + "/classes", sources + "/cachetest/Message.java"}));
    fs::remove(jar);
    ASSERT_NO_FATAL_FAILURE(runTool({tool("jar"), "--create", "--no-compress", "--file", jar, "-C",
                                     sources + "/classes", "cachetest/Message.class"}));
    setModificationTime(jar, time);
  }

  // The key of the complete cache.
  std::string key() const { return fs::path(*completeCache()).filename().string().substr(0, 32); }
};

const char kOtherOutput[] = "greeting=other\nitems=A,B\ncachetest: done\n";
constexpr long long kJarTime = 1700000000;

// The jar replaced by one of the same size with the old time: copied over in place (cp -p), or
// written beside and renamed into place (rsync -t).
void replaceWithTheTimeSetBack(StartupCacheHazards& test, const BundleBuilder& bundle,
                               bool inPlace) {
  std::string jar = bundle.javaDirectory() + "/lib/message.jar";
  std::string other = test.folderPath() + "/other.jar";
  ASSERT_NO_FATAL_FAILURE(test.buildStoredMessageJar(other, "other", kJarTime));
  ASSERT_EQ(fs::file_size(other), fs::file_size(jar)) << "the two builds differ in size";
  std::string target = inPlace ? jar : jar + ".part";
  fs::copy_file(other, target, fs::copy_options::overwrite_existing);
  setModificationTime(target, kJarTime);
  if (!inPlace) fs::rename(target, jar);
  test.launchExpecting(bundle, kOtherOutput, test.creating());
}

const HazardCase kHazards[] = {
    {"SameSizeCopiedOverInPlaceWithTheTimeSetBack",
     [](StartupCacheHazards& test, const BundleBuilder& bundle) {
       replaceWithTheTimeSetBack(test, bundle, true);
     }},
    {"SameSizeRenamedIntoPlaceWithTheTimeSetBack",
     [](StartupCacheHazards& test, const BundleBuilder& bundle) {
       replaceWithTheTimeSetBack(test, bundle, false);
     }},
    // The launch runs as without the cache; the failure is remembered for an hour, then tried
    // again.
    {"FullDisk",
     [](StartupCacheHazards& test, const BundleBuilder& bundle) {
       SmallFileSystem disk(test.homePath() + "/.cache");
       if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root?)";
       test.launchExpecting(bundle, kFirstOutput, test.creating());
       std::vector<std::string> left = test.startupFiles();
       ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
       EXPECT_TRUE(left[0].ends_with("-failed" + test.extension())) << left[0];
       test.launchExpecting(bundle, kFirstOutput, "none, making it failed at ");
       EXPECT_EQ(test.startupFiles(), left);
       setModificationTime(test.startupFolderPath() + "/" + left[0],
                           std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                                   .count() -
                               2 * 3600);
       test.launchExpecting(bundle, kFirstOutput, test.creating());
     },
     true},
    // Java 25's second step, in the background, finds the disk full: the failure is noted as well.
    {"FullDiskWhileTheCacheIsCreated",
     [](StartupCacheHazards& test, const BundleBuilder& bundle) {
       SmallFileSystem disk(test.homePath() + "/.cache", "512m");
       if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root?)";
       test.launchExpecting(bundle, kFirstOutput, "recording '");
       ASSERT_EQ(test.startupFiles().size(), 1u) << "the configuration alone";
       std::string note = test.startupFiles()[0].substr(0, 32) + "-failed.aot";
       ASSERT_NO_FATAL_FAILURE(disk.fill());
       test.launchExpecting(bundle, kFirstOutput, "creating it in the background");
       awaitUntil([&] { return test.startupFiles() == std::vector<std::string>{note}; }, 120s,
                  100ms);
       EXPECT_EQ(test.startupFiles(), std::vector<std::string>{note});
       test.launchExpecting(bundle, kFirstOutput, "none, making it failed at ");
     },
     true, true},
    // The recorded configuration changed since (its second half zeros, its size kept, as a
    // damaged disk leaves it): Java 25's create step would crash on it and leave its report in
    // the application's working folder. The launcher checks it first and notes the failure.
    {"ConfigurationChangedSinceItWasRecorded",
     [](StartupCacheHazards& test, const BundleBuilder& bundle) {
       test.launchExpecting(bundle, kFirstOutput, "recording '");
       std::vector<std::string> files = test.startupFiles();
       ASSERT_EQ(files.size(), 1u) << "the configuration alone";
       std::string configuration = test.startupFolderPath() + "/" + files[0];
       std::uintmax_t size = fs::file_size(configuration);
       {
         std::fstream file(configuration, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(std::streamoff(size / 2));
         file << std::string(size - size / 2, '\0');
       }
       ASSERT_EQ(fs::file_size(configuration), size);
       std::string note = files[0].substr(0, 32) + "-failed.aot";
       test.launchExpecting(bundle, kFirstOutput, "creating it in the background");
       for (int i = 0; i < 1200 && test.startupFiles() != std::vector<std::string>{note}; ++i) {
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
       }
       EXPECT_EQ(test.startupFiles(), std::vector<std::string>{note});
       std::vector<std::string> reports;
       for (const auto& entry : fs::recursive_directory_iterator(test.folderPath())) {
         if (entry.path().filename().string().starts_with("hs_err")) {
           reports.push_back(entry.path().string());
         }
       }
       EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
       test.launchExpecting(bundle, kFirstOutput, "none, making it failed at ");
     },
     true, true},
    // A temporary file named with the id of a live process (this test's) never stops the cache:
    // only the lock of a launch that makes it does, and only while it is held.
    {"TemporaryFileOfALiveProcessId",
     [](StartupCacheHazards& test, const BundleBuilder& bundle) {
       std::string key = test.key();
       for (const std::string& file : test.startupFiles()) {
         fs::remove(test.startupFolderPath() + "/" + file);
       }
       std::string planted = key + "-tmp" + std::to_string(::getpid()) + test.recordExtension();
       writeFile(test.startupFolderPath() + "/" + planted, "");
       std::string lock = test.startupFolderPath() + "/" + key + ".lock";
       int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
       ASSERT_EQ(::flock(held, LOCK_EX), 0);
       test.launchExpecting(bundle, kFirstOutput, "none, another launch is ");
       ::close(held);
       test.launchExpecting(bundle, kFirstOutput, test.creating());
       if (!test.jdk().aot) {
         EXPECT_TRUE(test.completeCache()) << ::testing::PrintToString(test.startupFiles());
       }
     }},
};

TEST_P(StartupCacheHazards, LaunchesAsWithoutTheCacheAndKeepsNoStaleOne) {
  const HazardCase& hazard = std::get<1>(GetParam());
  if (hazard.aotOnly && !jdk().aot) GTEST_SKIP() << "only the AOT cache is made in a second step";
  BundleBuilder bundle = makeBundle();
  ASSERT_NO_FATAL_FAILURE(buildJars(bundle, "first", kJarTime, kJarTime));
  ASSERT_NO_FATAL_FAILURE(
      buildStoredMessageJar(bundle.javaDirectory() + "/lib/message.jar", "first", kJarTime));
  if (!hazard.before) {
    ASSERT_NO_FATAL_FAILURE(createCache(bundle, kFirstOutput));
  }
  hazard.run(*this, bundle);
  // Never a lock left behind, nor a file of a process that is gone (this one is not).
  std::string own = "-tmp" + std::to_string(::getpid()) + ".";
  for (const std::string& file : startupFiles()) {
    EXPECT_FALSE(file.ends_with(".lock")) << file;
    EXPECT_TRUE(file.find("-tmp") == std::string::npos || file.find(own) != std::string::npos)
        << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Jdks, StartupCacheHazards,
                         ::testing::Combine(::testing::ValuesIn(cacheJdks()),
                                            ::testing::ValuesIn(kHazards)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace blackbox
