#include "launch/preamble.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/elevation.h"
#include "platform/process.h"
#include "platform/test_support.h"

namespace launch {
namespace {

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

platform::Bundle bundleWith(const std::string& root, const std::string& body) {
  std::filesystem::create_directories(root + "/App.app/Contents");
  std::ofstream(root + "/App.app/Contents/Info.plist")
      << "<plist version=\"1.0\"><dict>" << body << "</dict></plist>";
  return platform::Bundle::atPath(root + "/App.app");
}

TEST(PreambleTest, PrivilegedRestartOnlyWhenAskedAndNotAlreadyRoot) {
  platform::test_support::TempFolder root("launcher-preamble");
  struct Case {
    const char* body;
    unsigned userId;
    bool grants;
    bool attempted;
    bool restarted;
  } cases[] = {
      {"<key>JVMRunPrivileged</key><false/>", 1000, true, true, true},
      {"<key>JVMRunPrivileged</key><string>x</string>", 1000, false, true, false},
      {"<key>JVMRunPrivileged</key><true/>", 0, true, false, false},
      {"", 1000, true, false, false},
  };
  for (const Case& c : cases) {
    RecordingElevation elevation(c.grants);
    platform::Bundle bundle = bundleWith(root.path(), c.body);
    EXPECT_EQ(restartPrivileged(bundle, c.userId, elevation), c.restarted) << c.body;
    ASSERT_EQ(elevation.commands.size(), c.attempted ? 1u : 0u) << c.body;
    if (c.attempted) {
      // The command starts the running executable's own file, quoted as one word.
      std::string quoted = platform::shellSingleQuoted(*platform::executablePath());
      EXPECT_NE(elevation.commands[0].find(quoted), std::string::npos) << elevation.commands[0];
    }
  }
}

TEST(PreambleTest, ConvertRelativeFilePathStandardizes) {
  EXPECT_EQ(convertRelativeFilePath("/a/./b/../c/"), "/a/c");
  EXPECT_EQ(convertRelativeFilePath(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace launch
