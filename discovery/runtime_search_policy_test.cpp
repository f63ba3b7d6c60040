#include "discovery/runtime_search_policy.h"

#include <gtest/gtest.h>

#include "tests/support/fake_runtime_system.h"

namespace discovery {
namespace {

using testing::FakeRuntimeSystem;
using testing::javaHomeTool;
using testing::javaVersionTool;
using testing::kJavaHome;
using testing::kPluginJava;
using testing::kPluginLibrary;
using testing::kVirtualMachines;
using testing::loggedBy;
using Lines = std::vector<std::string>;

constexpr const char* kCompanyJDK = "brevanta-jdk1.8.0_202.jdk";
constexpr const char* kCompanyHome =
    "/Library/Java/JavaVirtualMachines/brevanta-jdk1.8.0_202.jdk/Contents/Home";
constexpr const char* kCompanyLibrary =
    "/Library/Java/JavaVirtualMachines/brevanta-jdk1.8.0_202.jdk/Contents/Home/jre/lib/jli/"
    "libjli.dylib";
constexpr const char* kSystemHome =
    "/Library/Java/JavaVirtualMachines/jdk1.8.0_202.jdk/Contents/Home";
constexpr const char* kSystemLibrary =
    "/Library/Java/JavaVirtualMachines/jdk1.8.0_202.jdk/Contents/Home/jre/lib/jli/libjli.dylib";

// What is installed on the machine of one case.
struct Machine {
  std::optional<std::string> pluginVersion;
  Lines companyJDKs;
  bool systemJDK = false;
};

void install(const FakeRuntimeSystem& tree, const Machine& machine) {
  if (machine.pluginVersion) tree.writeTool(kPluginJava, javaVersionTool(*machine.pluginVersion));
  for (const std::string& entry : machine.companyJDKs) {
    tree.makeFolder(std::string(kVirtualMachines) + "/" + entry + "/Contents/Home");
  }
  if (machine.systemJDK)
    tree.writeTool(kJavaHome, javaHomeTool(std::string("echo ") + kSystemHome));
}

TEST(RuntimeSearchPolicyTest, RunsTheProbesInOrderOfPreference) {
  const Machine everything{"1.8.0_202", {kCompanyJDK}, true};
  const Machine oldPlugin{"1.6.0_65", {kCompanyJDK}, true};
  const Lines plugin8 = {"Found a Java 1.8.0_202 JRE", "Looks like major version 8",
                         "JRE version qualifies"};
  const Lines plugin6 = {"Found a Java 1.6.0_65 JRE", "Looks like major version 6",
                         "No matching JRE found."};
  const Lines company = {std::string("PATH: ") + kCompanyHome,
                         std::string("Found a Java ") + kCompanyHome + " JDK"};
  // Nothing is installed the Linux way on these machines.
  const Lines installed = {"Looking for installed Java runtimes"};
  auto lines = [](std::initializer_list<Lines> parts) {
    Lines all = {"Searching for a Java 7"};
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    const char* what;
    Machine machine;
    bool jrePreferred, jdkPreferred;
    std::optional<std::string> found;
    Lines log;
  } cases[] = {
      {"plug-in first", everything, false, false, kPluginLibrary, lines({plugin8})},
      {"plug-in even when JRE preferred", everything, true, false, kPluginLibrary,
       lines({plugin8})},
      {"JDK preferred skips the plug-in", everything, false, true, kCompanyLibrary,
       lines({{"A JDK is preferred; will not search for a JRE."}, company})},
      {"company JDK before the system JDK", oldPlugin, false, false, kCompanyLibrary,
       lines({plugin6, company})},
      {"JRE preferred stops after the plug-in", oldPlugin, true, false, std::nullopt,
       lines({plugin6, {"A JRE is preferred; will not search for a JDK."}, installed})},
      {"system JDK last",
       {"1.6.0_65", {}, true},
       false,
       false,
       kSystemLibrary,
       lines({plugin6,
              {std::string("Found a JDK candidate ") + kSystemHome,
               "Found a Java jdk1.8.0_202.jdk JDK", "Looks like major version 8",
               "JRE version qualifies"}})},
      {"both preferred runs nothing", everything, true, true, std::nullopt,
       lines({{"A JDK is preferred; will not search for a JRE.",
               "A JRE is preferred; will not search for a JDK."},
              installed})},
  };
  for (const Case& c : cases) {
    FakeRuntimeSystem tree;
    install(tree, c.machine);
    std::optional<std::string> found;
    Lines log = loggedBy([&] {
      found =
          findJavaDylib(tree.system(), std::nullopt, c.jrePreferred, c.jdkPreferred, true, false);
    });
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(log, c.log) << c.what;
  }
}

TEST(RuntimeSearchPolicyTest, RequiredVersionHasAFloorOfSeven) {
  struct Case {
    std::optional<std::string> version;
    const char* searching;
  } cases[] = {
      {std::nullopt, "Searching for a Java 7"}, {"1.8", "Searching for a Java 8"},
      {"1.10", "Searching for a Java 10"},      {"1.6.0_65", "Searching for a Java 7"},
      {"11", "Searching for a Java 11"},        {"1.7+", "Searching for a Java 7"},
  };
  for (const Case& c : cases) {
    FakeRuntimeSystem nothingInstalled;
    // With both preferences set no probe runs, so the search line stands alone.
    Lines log = loggedBy([&] {
      EXPECT_EQ(findJavaDylib(nothingInstalled.system(), c.version, true, true, true, false),
                std::nullopt);
    });
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], c.searching) << c.version.value_or("(absent)");
  }
}

TEST(RuntimeSearchPolicyTest, ExactBelowTheFloorAcceptsOnlySeven) {
  FakeRuntimeSystem tree;
  install(tree, {"1.6.0_65", {"brevanta-jdk1.8.0_202.jdk", "brevanta-jdk1.7.0_80.jdk"}, true});
  std::optional<std::string> found;
  Lines log =
      loggedBy([&] { found = findJavaDylib(tree.system(), "1.6", false, false, false, true); });
  EXPECT_EQ(found,
            "/Library/Java/JavaVirtualMachines/brevanta-jdk1.7.0_80.jdk/Contents/Home/jre/lib/jli/"
            "libjli.dylib");
  EXPECT_EQ(log, (Lines{"Cound not find exact JRE version",
                        "Cound not find exact Brevanta JRE version"}));
}

// Without tracing, tools that are not there at all are not worth a line (on Linux they never are).
TEST(RuntimeSearchPolicyTest, NothingInstalledYieldsNothingAfterEveryProbe) {
  for (bool trace : {false, true}) {
    FakeRuntimeSystem tree;
    std::optional<std::string> found;
    Lines log =
        loggedBy([&] { found = findJavaDylib(tree.system(), "1.8", false, false, trace, false); });
    EXPECT_EQ(found, std::nullopt);
    if (!trace) {
      EXPECT_EQ(log, Lines{});
      continue;
    }
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "Searching for a Java 8");
    EXPECT_TRUE(log[1].starts_with("JRE search exception: '")) << log[1];
    EXPECT_EQ(log[2], "No matching JRE found.");
    EXPECT_TRUE(log[3].starts_with("JDK search exception: '")) << log[3];
    EXPECT_NE(log[3].find(tree.at(kJavaHome)), std::string::npos) << log[3];
    EXPECT_EQ(log[4], "Looking for installed Java runtimes");
  }
}

}  // namespace
}  // namespace discovery
