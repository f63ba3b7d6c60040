/*
 * Runs manifestLaunchOptions over a table of manifests and compares the resulting options and
 * notes with the expected ones, order included. Each row becomes a test of its own and pairs some
 * attributes with a runtime that is known or not. A new case needs only a new row.
 */
#include "appbundle/manifest_launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace appbundle {
namespace {

struct ManifestCase {
  // Ends up in the name of the test, so it must be unique and hold only letters, digits and
  // underscores, as googletest demands.
  const char* name;
  std::string attributes;  // main-section lines
  RuntimeOffer runtime;
  std::vector<std::string> options;
  std::vector<std::string> notes;
};

// Has to stand before kCases, whose rows copy it: globals of one source file are initialised in
// the order of their definitions.
const std::vector<std::string> kBaseAndDesktop = {"java.base", "java.desktop"};

// A runtime of {std::nullopt, 0} is one of which nothing is known. jdk.jfr/jdk.jfr.internal shows
// the difference: it is left out for the runtime known to lack the module and kept for the unknown
// one.
const ManifestCase kCases[] = {
    {"OpensAndExportsOfKnownModules",
     "Add-Opens: java.base/java.lang java.desktop/sun.awt\nAdd-Exports: java.base/sun.nio.ch\n",
     {kBaseAndDesktop, 17},
     {"--add-opens=java.base/java.lang=ALL-UNNAMED", "--add-opens=java.desktop/sun.awt=ALL-UNNAMED",
      "--add-exports=java.base/sun.nio.ch=ALL-UNNAMED"},
     {}},
    {"AModuleTheRuntimeLacksIsLeftOut",
     "Add-Opens: java.base/java.lang jdk.jfr/jdk.jfr.internal\n",
     {kBaseAndDesktop, 17},
     {"--add-opens=java.base/java.lang=ALL-UNNAMED"},
     {"Add-Opens jdk.jfr/jdk.jfr.internal: the runtime has no module jdk.jfr; left out"}},
    {"AnUnknownRuntimeGetsThemAll",
     "Add-Opens: jdk.jfr/jdk.jfr.internal\n",
     {std::nullopt, 0},
     {"--add-opens=jdk.jfr/jdk.jfr.internal=ALL-UNNAMED"},
     {}},
    {"NativeAccessOnJava17",
     "Enable-Native-Access: ALL-UNNAMED\n",
     {kBaseAndDesktop, 17},
     {"--enable-native-access=ALL-UNNAMED"},
     {}},
    {"NativeAccessOnAnOlderOrUnknownJava",
     "Enable-Native-Access: ALL-UNNAMED\n",
     {std::nullopt, 11},
     {},
     {"Enable-Native-Access: left out, as the runtime is not known to be Java 17 or later (give "
      "--java-version)"}},
    {"AgentWithPremain",
     "Launcher-Agent-Class: a.Agent\nPremain-Class: a.Agent\n",
     {std::nullopt, 0},
     {"-javaagent:$APP_ROOT/Contents/Java/app.jar"},
     {}},
    {"AgentWithoutPremain",
     "Launcher-Agent-Class: a.Agent\n",
     {std::nullopt, 0},
     {},
     {"Launcher-Agent-Class a.Agent: no JVM option starts it without a Premain-Class; left out"}},
};

class ManifestLaunchTest : public testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestLaunchTest, TheAttributesBecomeOptions) {
  const ManifestCase& row = GetParam();
  // The version line and the closing blank line make the row's attributes a complete main section.
  ManifestLaunch launch = manifestLaunchOptions("Manifest-Version: 1.0\n" + row.attributes + "\n",
                                                "$APP_ROOT/Contents/Java/app.jar", row.runtime);
  EXPECT_EQ(launch.options, row.options);
  EXPECT_EQ(launch.notes, row.notes);
}

// The last argument names each test after its row in place of a running number, so a failure
// points at its case.
INSTANTIATE_TEST_SUITE_P(Cases, ManifestLaunchTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace appbundle
