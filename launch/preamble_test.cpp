/*
 * Checks when a privileged restart command is made, using bundles written to a temporary folder,
 * and how a path is standardised.
 */
#include "launch/preamble.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/elevation.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace launch {
namespace {

// Writes the body into an Info.plist and reads the bundle back from disk. The folder may already
// exist and the stream truncates the old file, so each case of a loop replaces the settings of the
// one before.
Bundle bundleWith(const std::string& root, const std::string& body) {
  std::filesystem::create_directories(root + "/App.app/Contents");
  std::ofstream(root + "/App.app/Contents/Info.plist")
      << "<plist version=\"1.0\"><dict>" << body << "</dict></plist>";
  return Bundle::atPath(root + "/App.app");
}

TEST(PreambleTest, PrivilegedRestartOnlyWhenAskedAndNotAlreadyRoot) {
  test_support::TempFolder root("launcher-preamble");
  // The space makes the quoting matter: unquoted, a shell would split this path into two words.
  const std::string executable = "/opt/My App.app/Contents/MacOS/My App";
  // The key's presence counts, not its value: false or a string still asks for the restart, while
  // user id 0 rules it out even with true.
  struct Case {
    const char* body;
    unsigned userId;
    bool attempted;
  } cases[] = {
      {"<key>JVMRunPrivileged</key><false/>", 1000, true},
      {"<key>JVMRunPrivileged</key><string>x</string>", 1000, true},
      {"<key>JVMRunPrivileged</key><true/>", 0, false},
      {"", 1000, false},
  };
  for (const Case& c : cases) {
    Bundle bundle = bundleWith(root.path(), c.body);
    std::optional<std::string> command = privilegedRestartCommand(bundle, c.userId, executable);
    ASSERT_EQ(command.has_value(), c.attempted) << c.body;
    // The command starts the running executable's own file, quoted as one word.
    if (command) {
      EXPECT_NE(command->find(platform::shellSingleQuoted(executable)), std::string::npos)
          << *command;
    }
    // Without the executable's own file there is nothing to restart.
    EXPECT_FALSE(privilegedRestartCommand(bundle, c.userId, std::nullopt)) << c.body;
  }
}

TEST(PreambleTest, ConvertRelativeFilePathStandardizes) {
  // The "." goes, "b" and ".." cancel out, and the closing slash is dropped.
  EXPECT_EQ(convertRelativeFilePath("/a/./b/../c/"), "/a/c");
  EXPECT_EQ(convertRelativeFilePath(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace launch
