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

// The kinds of the steps, as the plan's list tells them.
template <class... Steps>
std::vector<std::size_t> kinds() {
  return {LaunchStep(std::in_place_type<Steps>).index()...};
}

// The kinds of the plan's effects, its trace lines left out.
std::vector<std::size_t> effectsOf(const LaunchPlan& plan) {
  std::vector<std::size_t> effects;
  for (const LaunchStep& planned : plan.steps) {
    if (!std::holds_alternative<step::TraceLine>(planned)) effects.push_back(planned.index());
  }
  return effects;
}

// The text of the trace line right before the first step of that kind.
template <class Step>
std::string lineBefore(const LaunchPlan& plan) {
  for (std::size_t i = 1; i < plan.steps.size(); ++i) {
    const auto* line = std::get_if<step::TraceLine>(&plan.steps[i - 1]);
    if (std::holds_alternative<Step>(plan.steps[i])) return line ? line->text : "(no line)";
  }
  return "(no such step)";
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
  ASSERT_FALSE(plan.failure()) << plan.failure()->reason;
  EXPECT_EQ(platform::currentDirectory(), folder_);
  EXPECT_EQ(platform::environmentVariable("EXAMPLE_DATA"), "$APP_ROOT/data");
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/home/.cache"));

  EXPECT_EQ(effectsOf(plan), (kinds<step::ChangeDirectory, step::LoadRuntime, step::CacheJar,
                                    step::ChangeEnvironment, step::StartupCache, step::HandOff>()));
  std::string app = root_.path() + "/App.app";
  EXPECT_EQ(lineBefore<step::ChangeDirectory>(plan), "Working Directory: '" + app + "/Contents'");
  EXPECT_EQ(lineBefore<step::CacheJar>(plan), "Main Class Name example.Main\n");
  ASSERT_TRUE(plan.find<step::ChangeEnvironment>());
  EXPECT_EQ(plan.find<step::ChangeEnvironment>()->changes,
            (EnvironmentChanges{{"EXAMPLE_DATA", app + "/data"}}));
  // The runtime has no release file: no cache, and the command line is as without the key.
  ASSERT_TRUE(plan.find<step::StartupCache>());
  EXPECT_EQ(plan.find<step::StartupCache>()->cache.action, StartupCachePlan::Action::None);
  const step::HandOff* handOff = plan.find<step::HandOff>();
  ASSERT_TRUE(handOff);
  EXPECT_TRUE(handOff->commandLine.cacheOptions.empty());
  std::vector<std::string> commandLine = handOff->commandLine.entries();
  EXPECT_EQ(commandLine.front(), app + "/Contents/MacOS/App");
  EXPECT_EQ(commandLine[1], "-Djava.class.path=" + root_.path() +
                                "/home/.cache/Brevanta/Research/App.jar:" + app +
                                "/Contents/Java/Classes");
  EXPECT_EQ(commandLine.back(), "file.txt");
}

// A restart that is started ends the launch before any runtime is searched; one that is refused
// lets the rest be planned and carried out.
TEST_F(LaunchPlanTest, PrivilegedRestartStopsThePlanUntilItIsRefused) {
  for (bool grants : {true, false}) {
    LaunchInputs inputs = inputsFor(root_.path());
    LaunchPlan plan =
        planPreamble(bundleWith(root_.path(), "<key>JVMRunPrivileged</key><true/>"), inputs);
    EXPECT_EQ(effectsOf(plan), (kinds<step::ChangeDirectory, step::PrivilegedRestart>()));
    EXPECT_FALSE(plan.runtime);

    RecordingElevation elevation(grants);
    PlanCarrier carrier(plan, elevation);
    PlanCarrier::Outcome carried = carrier.carryOut();
    ASSERT_TRUE(carried) << carried.failure().reason;
    std::optional<int> ended = *carried;
    EXPECT_EQ(platform::currentDirectory(), root_.path() + "/App.app/Contents");
    ASSERT_EQ(elevation.commands.size(), 1u);
    EXPECT_EQ(elevation.commands[0], plan.find<step::PrivilegedRestart>()->command);
    if (grants) {
      EXPECT_EQ(ended, 0);
      continue;
    }
    EXPECT_FALSE(ended);
    planHandOff(plan, inputs, discovery::installedSystem());
    EXPECT_TRUE(plan.runtime);
    EXPECT_TRUE(std::holds_alternative<step::HandOff>(plan.steps.back()));
  }
}

}  // namespace
}  // namespace launch
