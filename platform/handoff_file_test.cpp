#include "platform/handoff_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

constexpr std::string_view kSettings = "the first process's settings";

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// The relaunched process's side, in this process: the variable names the descriptor that the
// first process's file keeps through the exec, the same number here.
class HandoffFileTest : public testing::Test {
 protected:
  std::optional<std::string> take(const std::string& value) {
    setEnvironmentVariable(kHandoffVariable, value);
    std::optional<std::string> taken = takeHandoffBytes();
    EXPECT_FALSE(environmentVariable(kHandoffVariable)) << "the variable is always removed";
    return taken;
  }
  test_support::EnvironmentGuard guard_{kHandoffVariable, std::nullopt};
};

TEST_F(HandoffFileTest, RelaunchedProcessTakesTheSettingsOnce) {
  std::optional<HandoffFile> handed = HandoffFile::write(kSettings);
  ASSERT_TRUE(handed);
  int fd = std::stoi(handed->variableValue());
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "closed on every exec but the relaunch's";
  handed->keepOpenOnExec();
  EXPECT_EQ(::fcntl(fd, F_GETFD), 0);
  int copy = ::dup(fd);  // the relaunched process's own descriptor
  ASSERT_GT(copy, 2);
  EXPECT_EQ(take(std::to_string(copy)), kSettings);
  EXPECT_FALSE(isOpen(copy)) << "the file never reaches the runtime";
  EXPECT_FALSE(takeHandoffBytes()) << "taken once";
}

TEST_F(HandoffFileTest, DescriptorsThatNoFirstProcessHandedOverAreLeftAlone) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  int unsealed = ::memfd_create("bundle-launcher-settings", MFD_ALLOW_SEALING);
  ASSERT_GT(unsealed, 2);
  for (int fd : {pipeEnds[0], unsealed, 0, 2}) {
    EXPECT_FALSE(take(std::to_string(fd))) << fd;
    EXPECT_TRUE(isOpen(fd)) << fd;
  }
  for (const char* value : {"", "x", "-4", "3x", "99999999999999999999"}) {
    EXPECT_FALSE(take(value)) << value;
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);

  // Sealed as the first process seals it: its bytes are taken (formats/handoff_bytes.h tells
  // whether they are settings), and the file is closed.
  ASSERT_EQ(::write(unsealed, "settings", 8), 8);
  ASSERT_EQ(
      ::fcntl(unsealed, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
  EXPECT_EQ(take(std::to_string(unsealed)), "settings");
  EXPECT_FALSE(isOpen(unsealed));
}

}  // namespace
}  // namespace platform
