#include "platform/background_work.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/file_system.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using test_support::awaitFile;

class BackgroundWorkTest : public testing::Test {
 protected:
  // Runs `body` in a child process that ends through `exit` (or `_exit`), and waits for it.
  void inChild(const std::function<void()>& body, bool quickExit) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      body();
      if (quickExit) ::_exit(0);
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
  }

  test_support::TempFolder folder_{"launcher-background"};
  const std::string root_ = folder_.path();
};

TEST_F(BackgroundWorkTest, ExitWorksRunInOrderAtExitOnly) {
  std::string file = root_ + "/at-exit";
  inChild(
      [&] {
        runAtExit([&] { ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0644)); });
        runAtExit([&] { renameFile(file, file + ".second"); });
      },
      false);
  EXPECT_FALSE(itemExists(file));
  EXPECT_TRUE(itemExists(file + ".second"));

  std::string quick = root_ + "/quick";
  inChild([&] { runAtExit([&] { createEmptyFile(quick); }); }, true);
  EXPECT_FALSE(itemExists(quick)) << "a process that ends without exit runs no exit work";
}

}  // namespace
}  // namespace platform
