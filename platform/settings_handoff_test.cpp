#include "platform/settings_handoff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/test_support.h"

namespace platform {
namespace {

PropertyList settings() {
  PropertyList name;
  name.string = "Example";
  PropertyList info;
  info.kind = PropertyList::Kind::Dictionary;
  info.dictionary.push_back({"CFBundleName", name});
  return info;
}

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// The relaunched process's side, in this process: the variable names the descriptor that the
// first process's file keeps through the exec, the same number here.
class HandedSettingsTest : public testing::Test {
 protected:
  std::optional<PropertyList> take(const std::string& value, const std::string& bundle) {
    setEnvironmentVariable(kHandedSettingsVariable, value);
    std::optional<PropertyList> taken = takeHandedSettings(bundle);
    EXPECT_FALSE(environmentVariable(kHandedSettingsVariable)) << "the variable is always removed";
    return taken;
  }
  test_support::EnvironmentGuard guard_{kHandedSettingsVariable, std::nullopt};
};

TEST_F(HandedSettingsTest, RelaunchedProcessTakesTheSettingsOfItsBundleOnce) {
  std::optional<HandedSettings> handed = HandedSettings::write("/apps/Example.app", settings());
  ASSERT_TRUE(handed);
  int fd = std::stoi(handed->variableValue());
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "closed on every exec but the relaunch's";
  handed->keepOpenOnExec();
  EXPECT_EQ(::fcntl(fd, F_GETFD), 0);
  int copy = ::dup(fd);  // the relaunched process's own descriptor
  ASSERT_GT(copy, 2);
  std::optional<PropertyList> taken = take(std::to_string(copy), "/apps/Example.app");
  ASSERT_TRUE(taken);
  ASSERT_NE(taken->find("CFBundleName"), nullptr);
  EXPECT_EQ(taken->find("CFBundleName")->string, "Example");
  EXPECT_FALSE(isOpen(copy)) << "the file never reaches the runtime";
  EXPECT_FALSE(takeHandedSettings("/apps/Example.app")) << "taken once";

  // Another bundle's settings are not taken, and their file is closed all the same.
  copy = ::dup(fd);
  EXPECT_FALSE(take(std::to_string(copy), "/apps/Other.app"));
  EXPECT_FALSE(isOpen(copy));
}

TEST_F(HandedSettingsTest, DescriptorsThatNoFirstProcessHandedOverAreLeftAlone) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  int unsealed = ::memfd_create("bundle-launcher-settings", MFD_ALLOW_SEALING);
  ASSERT_GT(unsealed, 2);
  for (int fd : {pipeEnds[0], unsealed, 0, 2}) {
    EXPECT_FALSE(take(std::to_string(fd), "/apps/Example.app")) << fd;
    EXPECT_TRUE(isOpen(fd)) << fd;
  }
  for (const char* value : {"", "x", "-4", "3x", "99999999999999999999"}) {
    EXPECT_FALSE(take(value, "/apps/Example.app")) << value;
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);

  // Sealed as the first process seals it, but not its contents.
  ASSERT_EQ(::write(unsealed, "settings", 8), 8);
  ASSERT_EQ(
      ::fcntl(unsealed, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
  EXPECT_FALSE(take(std::to_string(unsealed), "/apps/Example.app"));
  EXPECT_FALSE(isOpen(unsealed));
}

}  // namespace
}  // namespace platform
