// The endpoint of the one running instance, in a private folder of the test's own: claiming it,
// handing a message over, replacing an endpoint nobody listens at, and refusing another user.
#include "platform/instance_endpoint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "tests/support/test_support.h"

namespace platform {
namespace {

using test_support::EnvironmentGuard;
using test_support::TempFolder;

class InstanceEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(root_.path().c_str(), 0700); }

  TempFolder root_{"instance-endpoint"};
  std::string folder() const { return root_.path(); }
};

bool isCloseOnExec(int fd) {
  return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

TEST_F(InstanceEndpointTest, TheFirstClaimsAndALaterOneHandsItsMessageOver) {
  Claim first = claimOrHandOver(folder(), "com.example.App", "one", true);
  ASSERT_EQ(first.outcome, Claim::Outcome::Claimed) << first.reason;
  EXPECT_TRUE(isCloseOnExec(first.listener));
  auto received = std::async(std::launch::async, [&] {
    std::optional<HandedMessage> handed = acceptMessage(first.listener, 1024);
    if (!handed) return std::string("(none)");
    EXPECT_TRUE(isCloseOnExec(handed->connection));
    answerMessage(*handed, true);
    return handed->message;
  });
  // Without the right to claim, a look that finds the instance still hands over.
  Claim later = claimOrHandOver(folder(), "com.example.App", "two words", false);
  EXPECT_EQ(later.outcome, Claim::Outcome::HandedOver) << later.reason;
  EXPECT_EQ(received.get(), "two words");
  // Another bundle has an endpoint of its own.
  Claim other = claimOrHandOver(folder(), "com.example.Other", "x", false);
  EXPECT_EQ(other.outcome, Claim::Outcome::Failed);
  EXPECT_EQ(other.reason, "");

  closeOwnEndpoint(folder(), "com.example.App", first);
  EXPECT_FALSE(itemExists(folder() + "/com.example.App.socket"));
}

TEST_F(InstanceEndpointTest, AnEndpointNobodyListensAtIsReplacedAtOnce) {
  Claim dead = claimOrHandOver(folder(), "app", "", true);
  ASSERT_EQ(dead.outcome, Claim::Outcome::Claimed);
  // As after a killed instance: the socket file stays, no process listens.
  ::close(dead.listener);
  ASSERT_TRUE(itemExists(folder() + "/app.socket"));
  Claim look = claimOrHandOver(folder(), "app", "m", false);
  EXPECT_EQ(look.outcome, Claim::Outcome::Failed);
  EXPECT_EQ(look.reason, "");
  Claim next = claimOrHandOver(folder(), "app", "m", true);
  EXPECT_EQ(next.outcome, Claim::Outcome::Claimed) << next.reason;
  closeOwnEndpoint(folder(), "app", next);
  EXPECT_FALSE(itemExists(folder() + "/app.socket"));
}

TEST_F(InstanceEndpointTest,
       AnInstanceThatRefusesOrEndsUnansweredFailsTheLaterLaunchWithItsReason) {
  Claim first = claimOrHandOver(folder(), "app", "", true);
  ASSERT_EQ(first.outcome, Claim::Outcome::Claimed);
  auto refused = std::async(std::launch::async, [&] {
    std::optional<HandedMessage> handed = acceptMessage(first.listener, 1024);
    if (handed) answerMessage(*handed, false);
  });
  Claim later = claimOrHandOver(folder(), "app", "m", true, 1);
  refused.get();
  EXPECT_EQ(later.outcome, Claim::Outcome::Failed);
  EXPECT_EQ(later.reason, "the running instance refused the message");
  EXPECT_FALSE(later.instanceEnded);
  auto ended = std::async(std::launch::async, [&] {
    std::optional<HandedMessage> handed = acceptMessage(first.listener, 1024);
    if (handed) ::close(handed->connection);
  });
  Claim unanswered = claimOrHandOver(folder(), "app", "m", true, 1);
  ended.get();
  EXPECT_EQ(unanswered.reason, "the running instance ended before it answered");
  EXPECT_TRUE(unanswered.instanceEnded);
  closeOwnEndpoint(folder(), "app", first);
}

// The folder is opened to everyone here on purpose, so that only the credentials check stands
// between another user and the instance.
TEST_F(InstanceEndpointTest, AnotherUserCannotHandOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  ::chmod(folder().c_str(), 0777);
  Claim first = claimOrHandOver(folder(), "app", "", true);
  ASSERT_EQ(first.outcome, Claim::Outcome::Claimed);
  ::chmod((folder() + "/app.socket").c_str(), 0777);
  ::chmod((folder() + "/app.lock").c_str(), 0666);
  auto received = std::async(std::launch::async, [&] {
    std::optional<HandedMessage> handed = acceptMessage(first.listener, 1024);
    if (!handed) return std::string("(none)");
    answerMessage(*handed, true);
    return handed->message;
  });
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    Claim stranger = claimOrHandOver(folder(), "app", "from nobody", false, 2);
    ::_exit(stranger.outcome == Claim::Outcome::HandedOver ? 1 : 0);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The stranger's message never arrived; this user's next one is the first taken.
  EXPECT_EQ(claimOrHandOver(folder(), "app", "mine", false).outcome, Claim::Outcome::HandedOver);
  EXPECT_EQ(received.get(), "mine");
  closeOwnEndpoint(folder(), "app", first);
}

TEST_F(InstanceEndpointTest, TheEndpointFolderIsPrivate) {
  EnvironmentGuard environment("XDG_RUNTIME_DIR", folder());
  std::optional<std::string> own = privateEndpointFolder();
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, folder() + "/bundle-launcher");
  struct stat status {};
  ASSERT_EQ(::stat(own->c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // A runtime folder others may enter is not used; the fallback below /tmp is.
  ::chmod(folder().c_str(), 0755);
  std::optional<std::string> fallback = privateEndpointFolder();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(*fallback, "/tmp/bundle-launcher-" + std::to_string(::geteuid()));
  // The fallback made by someone else, or open to others, is refused. The machine's own
  // fallback folder is made private again whatever the test's outcome.
  struct Restore {
    std::string path;
    ~Restore() { ::chmod(path.c_str(), 0700); }
  } restore{*fallback};
  std::string why;
  ::chmod(fallback->c_str(), 0755);
  EXPECT_FALSE(privateEndpointFolder(&why));
  EXPECT_NE(why.find("only the user can enter"), std::string::npos) << why;
}

}  // namespace
}  // namespace platform
