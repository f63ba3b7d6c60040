// Modular applications made by appbundle create from a module path, started end to end on the
// installed JDKs 17 and 25: a main module and a library module, linked into the runtime with
// --jlink or carried in Contents/Java/modules, with the module folders they came from gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/run.h"
#include "support/tool.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The name goes into the test's name; the home is where javac and jar are run from and what
// appbundle gets as the value of the runtime option.
struct Jdk {
  const char* name;
  const char* home;
};

struct FormCase {
  const char* name;
  const char* runtimeOption;  // how the bundle gets its runtime
  bool modulesInBundle;       // the modules in Contents/Java/modules, not linked
};

// Fixed paths: a JDK that is not installed there makes its tests skip, not fail.
const Jdk kJdks[] = {{"Jdk17", "/usr/lib/jvm/java-17-openjdk-amd64"},
                     {"Jdk25", "/usr/lib/jvm/temurin-25-jdk-amd64"}};
const FormCase kForms[] = {{"Jlink", "--jlink", false},
                           {"ModulePathInTheBundle", "--link-runtime", true}};

// A test first builds the module jars, then makes the bundle from them, then launches it and asks
// inspect about it. The helpers that assert return void, and callers wrap them in
// ASSERT_NO_FATAL_FAILURE, since a fatal failure leaves only the helper it occurs in.
class ModularApplication : public BlackboxTest,
                           public testing::WithParamInterface<std::tuple<Jdk, FormCase>> {
 protected:
  const Jdk& jdk() const { return std::get<0>(GetParam()); }
  const FormCase& form() const { return std::get<1>(GetParam()); }

  // Skipping here also keeps the test body from running. Both forms ask for all four tools.
  void SetUp() override {
    for (const char* tool : {"javac", "jar", "jlink", "jdeps"}) {
      if (::access((std::string(jdk().home) + "/bin/" + tool).c_str(), X_OK) != 0) {
        GTEST_SKIP() << jdk().home << " has no bin/" << tool;
      }
    }
  }

  RunOptions quiet() const {
    RunOptions options = this->options();
    options.relaunchMarker = false;
    options.timeLimitSeconds = 120;
    // In a sanitizer build the JVM must handle the faults it raises on purpose itself, and the
    // leak check at exit does not get along with its threads.
    options.environment = {
        {"ASAN_OPTIONS",
         "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"}};
    return options;
  }

  // Hides the base's function of the same name, hence the qualified call.
  void runJdkTool(const std::string& tool, std::vector<std::string> arguments) {
    BlackboxTest::runJdkTool(jdk().home, tool, std::move(arguments), quiet());
  }

  // mods/lib.jar (module lib, whose greeting is `greeting`) and mods/app.jar (module app, which
  // requires lib; its descriptor names app.Main).
  void buildModules(const std::string& mods, const std::string& greeting) {
    // The greeting names the source and output folders, so a second build with another greeting
    // shares nothing with the first. It also lands inside a Java string literal and must be a
    // plain word.
    std::string src = folder() + "/src-" + greeting;
    writeFile(src + "/lib/module-info.java", "module lib { exports lib; }\n");
    writeFile(src + "/lib/lib/Greeting.java",
              "package lib;\npublic class Greeting {\n  public static String text() {\n"
              "    return \"" +
                  greeting +
                  " from \" + Greeting.class.getModule().getName();\n"
                  "  }\n}\n");
    writeFile(src + "/app/module-info.java", "module app { requires lib; }\n");
    // Printing both module names shows how the code was loaded: from the class path, getName()
    // would give null instead of "lib" and "app".
    writeFile(src + "/app/app/Main.java",
              "package app;\npublic class Main {\n  public static void main(String[] args) {\n"
              "    System.out.println(lib.Greeting.text() + \", run as module \" +\n"
              "        Main.class.getModule().getName());\n  }\n}\n");
    std::string out = folder() + "/out-" + greeting;
    // The library is compiled first because the application's module path is this output folder,
    // where lib must already be found. Release 17 gives classes that both JDKs can run.
    ASSERT_NO_FATAL_FAILURE(
        runJdkTool("javac", {"--release", "17", "-d", out + "/lib", src + "/lib/module-info.java",
                             src + "/lib/lib/Greeting.java"}));
    ASSERT_NO_FATAL_FAILURE(
        runJdkTool("javac", {"--release", "17", "--module-path", out, "-d", out + "/app",
                             src + "/app/module-info.java", src + "/app/app/Main.java"}));
    makeFolders(mods);
    ASSERT_NO_FATAL_FAILURE(
        runJdkTool("jar", {"--create", "--file", mods + "/lib.jar", "-C", out + "/lib", "."}));
    // The main class is recorded in the jar, which lets the bundle be made with "-m app" and no
    // class name.
    ASSERT_NO_FATAL_FAILURE(
        runJdkTool("jar", {"--create", "--file", mods + "/app.jar", "--main-class", "app.Main",
                           "-C", out + "/app", "."}));
  }

  json inspect(const std::string& app) {
    RunOptions options = quiet();
    // inspect is asked repeatedly while the process that makes the cache may still be running.
    options.awaitLeftProcesses = false;
    options.arguments = {"inspect", app, "--json"};
    RunResult run = runLauncher(APPBUNDLE_BINARY, options);
    EXPECT_EQ(run.exitStatus, 0) << run.describe();
    // With exceptions off, output that is not JSON gives a discarded value instead of a throw from
    // the parser.
    return json::parse(run.standardOutput, nullptr, false);
  }

  // Launches until inspect says that the next launch uses the start-up cache: on Java 25 the
  // second launch makes it in a process of its own, which is awaited.
  void launchUntilTheCacheIsUsed(const std::string& app, const std::string& expected) {
    for (int launches = 0; launches < 3; ++launches) {
      RunResult run = runLauncher(app + "/Contents/MacOS/Modular", quiet());
      ASSERT_EQ(run.standardOutput, expected) << run.describe();
    }
    json shown;
    // Up to 1200 tries with 100 ms between them: at least two minutes before giving up.
    for (int i = 0; i < 1200; ++i) {
      shown = inspect(app);
      if (shown["startupCache"]["action"] == "use") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << shown["startupCache"].dump(2);
  }
};

TEST_P(ModularApplication, RunsAsItsNamedModuleWithTheModuleFoldersGone) {
  std::string mods = folder() + "/mods";
  ASSERT_NO_FATAL_FAILURE(buildModules(mods, "hello"));
  ToolOptions toolOptions;
  toolOptions.workingDirectory = folder();
  toolOptions.home = home();
  ToolRun made = runTool(
      {"create", "--name", "Modular", "--identifier", "com.example.Modular", "--module-path", mods,
       "-m", "app", form().runtimeOption, jdk().home, "--startup-cache", "--dest", folder()},
      toolOptions);
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  // Whatever still pointed at the original jars would break from here on.
  fs::rename(mods, folder() + "/mods-gone");
  std::string app = folder() + "/Modular.app";
  // Checked in both directions: the linked form must not carry the jars as well.
  EXPECT_EQ(fs::exists(app + "/Contents/Java/modules/app.jar"), form().modulesInBundle);
  EXPECT_EQ(fs::exists(app + "/Contents/Java/modules/lib.jar"), form().modulesInBundle);

  const std::string expected = "hello from lib, run as module app\n";
  ASSERT_NO_FATAL_FAILURE(launchUntilTheCacheIsUsed(app, expected));
  json shown = inspect(app);
  EXPECT_EQ(shown["mainModule"], "app");
  EXPECT_EQ(shown["mainClass"]["name"], "app.Main");
  EXPECT_EQ(shown["commandLine"].back(), "--module=app/app.Main");
  // inspect has just reported the cache as used, so this launch shows that the output is the same
  // with it.
  RunResult cached = runLauncher(app + "/Contents/MacOS/Modular", quiet());
  EXPECT_EQ(cached.standardOutput, expected) << cached.describe();

  if (form().modulesInBundle) {
    // The cache's name follows the module path's files: a new build of a module is a new cache.
    ASSERT_NO_FATAL_FAILURE(buildModules(folder() + "/mods-new", "bonjour"));
    // Only the library is exchanged; app.jar stays the first build's. Without overwrite_existing
    // the copy would fail on the jar already there.
    fs::copy_file(folder() + "/mods-new/lib.jar", app + "/Contents/Java/modules/lib.jar",
                  fs::copy_options::overwrite_existing);
    // Has to be asked before the next launch, which may already lead to a new cache.
    EXPECT_NE(inspect(app)["startupCache"]["action"], "use");
    ASSERT_NO_FATAL_FAILURE(
        launchUntilTheCacheIsUsed(app, "bonjour from lib, run as module app\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ModularApplication,
                         testing::Combine(testing::ValuesIn(kJdks), testing::ValuesIn(kForms)),
                         [](const auto& info) {
                           // Gives names such as Jdk17Jlink and Jdk25ModulePathInTheBundle.
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace blackbox
