#include "launcher/relaunch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/fake_runtime_system.h"

namespace launcher {
namespace {

using discovery::testing::FakeRuntimeSystem;

TEST(RelaunchTest, FindRTLibGivesTheRuntimeLibraryFolder) {
  const std::string jdkHome = "/Library/Java/JavaVirtualMachines/jdk1.8.0_202.jdk/Contents/Home";
  struct Case {
    const char* name;
    std::string settings;
    bool pluginJre;
    bool systemJdk;
    std::optional<std::string> folder;  // "@" stands for the PlugIns path
  } cases[] = {
      {"in-bundle .jdk", "<key>JVMRuntime</key><string>jdk1.8.0_202.jdk</string>", true, true,
       "@/jdk1.8.0_202.jdk/Contents/Home/jre/lib/"},
      {"in-bundle other", "<key>JVMRuntime</key><string>jre1.8.0_202.jre</string>", true, true,
       "@/jre1.8.0_202.jre/Contents/Home/lib/jli/libjli.dylib"},
      {"plug-in JRE", "", true, true,
       "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home/lib/jli/libjli.dylib"},
      {"system JDK", "<key>JDKPreferred</key><true/>", true, true, jdkHome + "/jre/lib/"},
      {"both preferences", "<key>JREPreferred</key><true/><key>JDKPreferred</key><true/>", true,
       true,
       "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home/lib/jli/libjli.dylib"},
      {"nothing found", "<key>JVMVersion</key><string>1.9</string>", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeRuntimeSystem tree;
    if (c.pluginJre) {
      tree.writeTool(discovery::testing::kPluginJava,
                     discovery::testing::javaVersionTool("1.8.0_202"));
    }
    if (c.systemJdk) {
      tree.writeTool(discovery::testing::kJavaHome,
                     discovery::testing::javaHomeTool("echo " + jdkHome));
    }
    std::string app = tree.at("/Apps/App.app");
    std::filesystem::create_directories(app + "/Contents");
    std::ofstream(app + "/Contents/Info.plist")
        << "<plist version=\"1.0\"><dict>" << c.settings << "</dict></plist>";
    launch::Bundle bundle = launch::Bundle::atPath(app);

    std::vector<std::string> lines;
    std::optional<std::string> folder;
    lines = discovery::testing::loggedBy([&] { folder = findRTLib(bundle, tree.system(), false); });
    std::optional<std::string> expected = c.folder;
    if (expected && expected->front() == '@') {
      expected = bundle.builtInPlugInsPath() + expected->substr(1);
    }
    EXPECT_EQ(folder, expected) << c.name;
    EXPECT_TRUE(lines.empty()) << c.name << ": " << lines.front();
  }
}

TEST(RelaunchTest, OnlyAnAbsoluteFolderWithoutColonGoesIntoTheLibraryPath) {
  EXPECT_TRUE(isSafeLibraryFolder("/Apps/App.app/Contents/PlugIns/jdk/Contents/Home/jre/lib/"));
  EXPECT_FALSE(isSafeLibraryFolder(std::nullopt));
  EXPECT_FALSE(isSafeLibraryFolder(""));
  EXPECT_FALSE(isSafeLibraryFolder("relative/lib"));
  EXPECT_FALSE(isSafeLibraryFolder("/a:b.app/Contents/PlugIns/x/Contents/Home/jre/lib/"));
}

TEST(RelaunchTest, MarkerNameIsSubprocFollowedByArgvZero) {
  EXPECT_EQ(relaunchMarkerName("/Applications/Example.app/Contents/MacOS/Example"),
            "SUBPROC/Applications/Example.app/Contents/MacOS/Example");
  EXPECT_EQ(relaunchMarkerName("Example"), "SUBPROCExample");
  EXPECT_EQ(relaunchMarkerName(nullptr), "SUBPROC(null)");
}

}  // namespace
}  // namespace launcher
