#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/exception.h"
#include "platform/file_system.h"

namespace platform {
namespace {

class ReplacingChildTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/launcher-process-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // What the replaced child wrote, once it has written it.
  std::optional<std::string> awaitFile(const std::string& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto text = readFile(path); text && text->ends_with("\n")) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }
  std::string root_;
};

TEST_F(ReplacingChildTest, ChildPreparesItsEnvironmentThenReplacesItself) {
  std::string record = root_ + "/record";
  std::string script = "echo \"$MARK $0 $1\" > '" + record + "'";
  char* arguments[] = {const_cast<char*>("sh"),         const_cast<char*>("-c"),  script.data(),
                       const_cast<char*>("child-name"), const_cast<char*>("one"), nullptr};
  EXPECT_EQ(startReplacingChild([] { setEnvironmentVariable("MARK", "set-in-child"); }, "/bin/sh",
                                arguments),
            0);
  EXPECT_FALSE(environmentVariable("MARK"));
  EXPECT_EQ(awaitFile(record), "set-in-child child-name one\n");
}

TEST_F(ReplacingChildTest, FailuresBeforeOrAtTheExecReachTheCaller) {
  char* arguments[] = {const_cast<char*>("x"), nullptr};
  testing::internal::CaptureStderr();
  int missing = startReplacingChild([] {}, root_ + "/missing", arguments);
  int folder = startReplacingChild([] {}, root_, arguments);
  int thrown = startReplacingChild([] { throw Exception("NSGenericException", "no"); }, "/bin/true",
                                   arguments);
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing, ENOENT);
  EXPECT_EQ(folder, EACCES);
  EXPECT_NE(thrown, 0);
  EXPECT_EQ(written, "execv error: No such file or directory\nexecv error: Permission denied\n");
}

}  // namespace
}  // namespace platform
