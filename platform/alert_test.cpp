#include "platform/alert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/process.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const std::string kReason = "It's \"broken\":\n<b>bold</b> & $HOME `x` \\ --help";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class AlertTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PATH"}) {
      saved_.emplace_back(name, environmentVariable(name));
    }
    char pattern[] = "/tmp/launcher-alert-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directory(root_ + "/bin");
    unsetEnvironmentVariable("DISPLAY");
    unsetEnvironmentVariable("WAYLAND_DISPLAY");
    setEnvironmentVariable("PATH", root_ + "/bin");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setEnvironmentVariable(name, *value);
      } else {
        unsetEnvironmentVariable(name);
      }
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A stand-in dialog that records each argument to a file of its own, then, a little later,
  // that it has ended, so that a caller that did not wait would miss the last file.
  void makeFakeDialog(const std::string& folder, const std::string& name) {
    fs::create_directories(folder);
    std::string record = root_ + "/" + name;
    std::string path = folder + "/" + name;
    std::string r = "'" + record + "'";
    std::ofstream(path) << "#!/bin/sh\nPATH=/usr/bin:/bin\nmkdir " + r +
                               "\ni=0\nfor a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > " + r +
                               "/$i; done\necho $# > " + r + "/count\nsleep 0.3\n: > " + r +
                               "/ended\n";
    ::chmod(path.c_str(), 0755);
  }

  std::vector<std::string> recordedArguments(const std::string& name) {
    std::string record = root_ + "/" + name;
    std::vector<std::string> arguments;
    int count = std::stoi("0" + readFile(record + "/count"));
    for (int i = 1; i <= count; ++i)
      arguments.push_back(readFile(record + "/" + std::to_string(i)));
    return arguments;
  }

  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(AlertTest, WithoutGraphicalSessionOnlyWritesTheReasonLine) {
  makeFakeDialog(root_ + "/bin", "zenity");
  makeFakeDialog(root_ + "/bin", "kdialog");
  setEnvironmentVariable("DISPLAY", "");
  testing::internal::CaptureStderr();
  showCriticalAlert("Example", kReason);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kReason + "\n");
  EXPECT_FALSE(fs::exists(root_ + "/zenity"));
  EXPECT_FALSE(fs::exists(root_ + "/kdialog"));
}

TEST_F(AlertTest, ShowsZenityWithTheReasonVerbatimAndWaitsForIt) {
  struct Case {
    const char* variable;
    const char* value;
  } cases[] = {{"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", "wayland-9"}};
  // An earlier folder on the path without zenity, and an empty entry, are passed over.
  setEnvironmentVariable("PATH", root_ + "/empty::" + root_ + "/bin");
  makeFakeDialog(root_ + "/bin", "zenity");
  makeFakeDialog(root_ + "/bin", "kdialog");
  for (const Case& c : cases) {
    fs::remove_all(root_ + "/zenity");
    unsetEnvironmentVariable("DISPLAY");
    setEnvironmentVariable(c.variable, c.value);
    testing::internal::CaptureStderr();
    showCriticalAlert("Example \"App\"", kReason);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kReason + "\n") << c.variable;
    EXPECT_TRUE(fs::exists(root_ + "/zenity/ended")) << c.variable;
    EXPECT_EQ(recordedArguments("zenity"),
              (std::vector<std::string>{"--error", "--no-markup", "--title=Example \"App\"",
                                        "--text=" + kReason}))
        << c.variable;
    unsetEnvironmentVariable(c.variable);
  }
  EXPECT_FALSE(fs::exists(root_ + "/kdialog"));
}

TEST_F(AlertTest, FallsBackToKdialogWhenNoZenityCanRun) {
  // A folder and a file without execute rights under the name do not count as zenity.
  fs::create_directories(root_ + "/a/zenity");
  fs::create_directories(root_ + "/b");
  std::ofstream(root_ + "/b/zenity") << "#!/bin/sh\n: > '" << root_ << "/zenity'\n";
  ::chmod((root_ + "/b/zenity").c_str(), 0644);
  makeFakeDialog(root_ + "/c", "kdialog");
  setEnvironmentVariable("PATH", root_ + "/a:" + root_ + "/b:" + root_ + "/c");
  setEnvironmentVariable("DISPLAY", ":99");
  testing::internal::CaptureStderr();
  showCriticalAlert("Example", kReason);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kReason + "\n");
  EXPECT_TRUE(fs::exists(root_ + "/kdialog/ended"));
  EXPECT_EQ(recordedArguments("kdialog"),
            (std::vector<std::string>{"--title", "Example", "--error", kReason}));
  EXPECT_FALSE(fs::exists(root_ + "/zenity"));
}

TEST_F(AlertTest, NoDialogInstalledStillWritesTheReason) {
  setEnvironmentVariable("DISPLAY", ":99");
  testing::internal::CaptureStderr();
  showCriticalAlert("Example", "Plain reason");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Plain reason\n");
}

}  // namespace
}  // namespace platform
