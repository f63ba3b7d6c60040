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
#include "platform/test_support.h"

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

// The work holds none of the caller's files: a reader of the caller's pipe sees its end at once,
// while the work still runs, and the work's own output goes nowhere.
TEST_F(BackgroundWorkTest, DetachedWorkHoldsNoPipeOfTheCaller) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string done = root_ + "/done";
  std::string release = root_ + "/release";
  long caller = processId();
  ASSERT_TRUE(runDetached([&] {
    while (!itemExists(release)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool wrote = ::write(fds[1], "x", 1) == 1 || ::write(1, "y", 1) != 1;
    std::string text = std::to_string(processId() != caller) + " " +
                       std::to_string(getsid(0) != getsid(caller)) + " " + std::to_string(wrote) +
                       "\n";
    int out = ::open(done.c_str(), O_CREAT | O_WRONLY, 0644);
    (void)!::write(out, text.data(), text.size());
    ::close(out);
  }));
  ::close(fds[1]);
  char byte;
  EXPECT_EQ(::read(fds[0], &byte, 1), 0) << "the pipe ends while the work still runs";
  ::close(fds[0]);
  ASSERT_TRUE(createEmptyFile(release));
  EXPECT_EQ(awaitFile(done), "1 1 0\n");
  EXPECT_FALSE(processExists(-1));
  EXPECT_TRUE(processExists(processId()));
}

}  // namespace
}  // namespace platform
