// The bundle that appbundle create makes from the example program starts end to end on a real
// JDK, in each runtime form: a copied image, a jlinked runtime, a link to the installed one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/tool.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

// The Debian JDK that CI installs; the tests skip where it is missing.
constexpr char kJdk[] = "/usr/lib/jvm/java-17-openjdk-amd64";

struct FormCase {
  const char* name;
  const char* option;
  bool javaHomeInBundle;  // the runtime reports a home inside the bundle
};

const FormCase kForms[] = {
    {"Image", "--runtime-image", true},
    {"Jlink", "--jlink", true},
    {"Link", "--link-runtime", false},
};

class AppbundleRealRuntime : public BlackboxTest, public testing::WithParamInterface<FormCase> {
 protected:
  void SetUp() override {
    for (const char* tool : {"javac", "jar", "jlink", "jdeps"}) {
      if (::access((std::string(kJdk) + "/bin/" + tool).c_str(), X_OK) != 0) {
        GTEST_SKIP() << kJdk << " has no bin/" << tool;
      }
    }
  }

  void runJdkTool(const std::string& tool, std::vector<std::string> arguments) {
    RunOptions options = this->options();
    options.relaunchMarker = false;
    options.timeLimitSeconds = 120;
    options.arguments = std::move(arguments);
    RunResult run = runLauncher(std::string(kJdk) + "/bin/" + tool, options);
    ASSERT_EQ(run.exitStatus, 0) << tool << ": " << run.describe();
  }
};

TEST_P(AppbundleRealRuntime, TheExampleRunsFromTheBundleMade) {
  std::string classes = folder() + "/classes";
  std::string jar = folder() + "/example.jar";
  ASSERT_NO_FATAL_FAILURE(
      runJdkTool("javac", {"--release", "17", "-d", classes,
                           std::string(TEST_SOURCE_DIR) + "/../example/src/example/Main.java"}));
  ASSERT_NO_FATAL_FAILURE(runJdkTool(
      "jar", {"--create", "--file", jar, "--main-class", "example.Main", "-C", classes, "."}));

  ToolOptions toolOptions;
  toolOptions.workingDirectory = folder();
  toolOptions.home = home();
  ToolRun made = runTool(
      {"create", "--name", "Example", "--main-jar", jar, GetParam().option, kJdk, "--java-options",
       "-Dexample.greeting=Hello", "--arguments", "--made", "--dest", folder()},
      toolOptions);
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  std::string app = folder() + "/Example.app";
  if (std::string(GetParam().name) == "Jlink") {
    // jlink's image keeps bin/java and the base class-data archive, and only the modules needed.
    std::string home = app + "/Contents/PlugIns/runtime/Contents/Home";
    EXPECT_EQ(::access((home + "/bin/java").c_str(), X_OK), 0);
    EXPECT_TRUE(fs::exists(home + "/lib/server/classes.jsa"));
    EXPECT_FALSE(fs::exists(home + "/include"));
    EXPECT_FALSE(fs::exists(home + "/man"));
    std::ifstream release(home + "/release");
    std::string text((std::istreambuf_iterator<char>(release)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("MODULES=\"java.base java.management\""), std::string::npos) << text;
  }

  RunOptions options = this->options();
  options.arguments = {"first"};
  options.relaunchMarker = false;
  options.timeLimitSeconds = 120;
  options.environment = {
      {"ASAN_OPTIONS",
       "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"},
      {"TRACE", "1"}};
  // What inspect shows is the command line that the launch then traces, in each runtime form.
  RunOptions inspectOptions = options;
  inspectOptions.awaitLeftProcesses = false;
  inspectOptions.arguments = {"inspect", app, "--json", "--", "first"};
  RunResult inspected = runLauncher(APPBUNDLE_BINARY, inspectOptions);
  ASSERT_EQ(inspected.exitStatus, 0) << inspected.describe();
  nlohmann::json shown = nlohmann::json::parse(inspected.standardOutput, nullptr, false);
  ASSERT_FALSE(shown.is_discarded()) << inspected.describe();

  RunResult run = runLauncher(app + "/Contents/MacOS/Example", options);
  ASSERT_FALSE(run.timedOut) << run.describe();
  EXPECT_EQ(shown["commandLine"].get<std::vector<std::string>>(), run.tracedCommandLine());
  ASSERT_TRUE(run.standardOutput.ends_with("\nexample: done\n")) << run.describe();
  std::map<std::string, std::string> items;
  std::istringstream lines(run.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    std::size_t equals = line.find('=');
    if (equals != std::string::npos) items[line.substr(0, equals)] = line.substr(equals + 1);
  }
  std::string home = GetParam().javaHomeInBundle ? app + "/Contents/PlugIns/runtime/Contents/Home"
                                                 : fs::canonical(kJdk).string();
  EXPECT_EQ(items["java.home"], home);
  EXPECT_EQ(items["example.greeting"], "Hello");
  EXPECT_EQ(items["java.class.path"],
            app + "/Contents/Java/Classes:" + app + "/Contents/Java/example.jar");
  EXPECT_EQ(items["arg.0"], "--made");
  EXPECT_EQ(items["arg.1"], "first");
}

INSTANTIATE_TEST_SUITE_P(Forms, AppbundleRealRuntime, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace blackbox
