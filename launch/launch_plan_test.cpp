#include "launch/launch_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launch/launch.h"
#include "launch/process_state.h"
#include "platform/file_system.h"
#include "tests/support/test_support.h"

namespace launch {
namespace {

using test_support::EnvironmentGuard;
using test_support::TempFolder;

class RecordingElevation : public platform::ElevationTool {
 public:
  explicit RecordingElevation(bool grants) : grants_(grants) {}
  bool runPrivileged(const std::string& command) const override {
    commands.push_back(command);
    return grants_;
  }
  mutable std::vector<std::string> commands;

 private:
  bool grants_;
};

// A bundle with an in-bundle runtime (whose library is never loaded here), an application jar
// and the settings of `body`.
Bundle bundleWith(const std::string& root, const std::string& body) {
  std::string app = root + "/App.app";
  std::filesystem::create_directories(app + "/Contents/Java");
  std::ofstream(app + "/Contents/Java/app.jar") << "jar";
  std::ofstream(app + "/Contents/Info.plist")
      << "<plist version=\"1.0\"><dict><key>JVMRuntime</key><string>jdk.jdk</string>"
         "<key>JVMMainClassName</key><string>example.Main</string>"
         "<key>WorkingDirectory</key><string>$APP_ROOT/Contents</string>"
      << body << "</dict></plist>";
  return Bundle::atPath(app);
}

LaunchInputs inputsFor(const std::string& root) {
  LaunchInputs inputs;
  inputs.executablePath = root + "/App.app/Contents/MacOS/App";
  inputs.programArguments = {"file.txt"};
  inputs.executableName = "App";
  inputs.executableFile = inputs.executablePath;
  inputs.tracing = true;
  inputs.userId = 1000;
  return inputs;
}

std::vector<LaunchAction> actionsOf(const LaunchPlan& plan) {
  std::vector<LaunchAction> actions;
  for (const PlannedAction& planned : plan.actions) actions.push_back(planned.action);
  return actions;
}

class LaunchPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.set("HOME", root_.path() + "/home");
    environment_.set("XDG_CACHE_HOME", std::nullopt);
    environment_.set("EXAMPLE_DATA", "$APP_ROOT/data");
  }
  void TearDown() override {
    platform::changeDirectory(folder_);
    isDebugging = wasDebugging_;
  }

  TempFolder root_{"launch-plan"};
  EnvironmentGuard environment_;
  std::string folder_ = platform::currentDirectory().value_or("/");
  bool wasDebugging_ = isDebugging;
};

// A plan only reads: the folder, the environment and the caches stay as they were, and each
// effect stands in the plan in the launch's order, after the lines written before it.
TEST_F(LaunchPlanTest, PlanningChangesNothingAndOrdersTheEffects) {
  Bundle bundle = bundleWith(root_.path(),
                             "<key>JVMApplicationBundle</key><string>app.jar</string>"
                             "<key>JVMStartupCache</key><true/>");
  LaunchPlan plan =
      planLaunch(std::move(bundle), inputsFor(root_.path()), discovery::installedSystem());
  ASSERT_FALSE(plan.failure) << plan.failure->reason;
  EXPECT_EQ(platform::currentDirectory(), folder_);
  EXPECT_EQ(platform::environmentVariable("EXAMPLE_DATA"), "$APP_ROOT/data");
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/home/.cache"));

  EXPECT_EQ(actionsOf(plan),
            (std::vector<LaunchAction>{LaunchAction::ChangeDirectory, LaunchAction::LoadRuntime,
                                       LaunchAction::CacheJar, LaunchAction::ChangeEnvironment,
                                       LaunchAction::StartupCache, LaunchAction::HandOff}));
  std::string app = root_.path() + "/App.app";
  ASSERT_GE(plan.actions[0].linesBefore, 1u);
  EXPECT_EQ(plan.lines[plan.actions[0].linesBefore - 1],
            "Working Directory: '" + app + "/Contents'");
  EXPECT_EQ(plan.lines[plan.actions[2].linesBefore - 1], "Main Class Name example.Main\n");
  EXPECT_EQ(plan.environmentChanges, (EnvironmentChanges{{"EXAMPLE_DATA", app + "/data"}}));
  // The runtime has no release file: no cache, and the command line is as without the key.
  ASSERT_TRUE(plan.startupCache);
  EXPECT_EQ(plan.startupCache->action, StartupCachePlan::Action::None);
  EXPECT_EQ(plan.commandLine.front(), app + "/Contents/MacOS/App");
  EXPECT_EQ(plan.commandLine[1], "-Djava.class.path=" + root_.path() +
                                     "/home/.cache/Brevanta/Research/App.jar:" + app +
                                     "/Contents/Java/Classes");
  EXPECT_EQ(plan.commandLine.back(), "file.txt");
}

// A restart that is started ends the launch before any runtime is searched; one that is refused
// lets the rest be planned and carried out.
TEST_F(LaunchPlanTest, PrivilegedRestartStopsThePlanUntilItIsRefused) {
  for (bool grants : {true, false}) {
    LaunchInputs inputs = inputsFor(root_.path());
    LaunchPlan plan =
        planPreamble(bundleWith(root_.path(), "<key>JVMRunPrivileged</key><true/>"), inputs);
    EXPECT_EQ(actionsOf(plan), (std::vector<LaunchAction>{LaunchAction::ChangeDirectory,
                                                          LaunchAction::PrivilegedRestart}));
    EXPECT_FALSE(plan.runtime);

    RecordingElevation elevation(grants);
    PlanCarrier carrier(plan, elevation);
    std::optional<int> ended = carrier.carryOut();
    EXPECT_EQ(platform::currentDirectory(), root_.path() + "/App.app/Contents");
    ASSERT_EQ(elevation.commands.size(), 1u);
    EXPECT_EQ(elevation.commands[0], plan.privilegedCommand);
    if (grants) {
      EXPECT_EQ(ended, 0);
      continue;
    }
    EXPECT_FALSE(ended);
    planHandOff(plan, inputs, discovery::installedSystem());
    EXPECT_TRUE(plan.runtime);
    EXPECT_EQ(plan.actions.back().action, LaunchAction::HandOff);
  }
}

}  // namespace
}  // namespace launch
