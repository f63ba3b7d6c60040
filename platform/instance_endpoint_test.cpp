// The endpoint of the one running instance, in a private folder of the test's own: claiming it,
// handing a message over, replacing an endpoint nobody listens at, and refusing another user.
#include "platform/instance_endpoint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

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

// Whether every socket this process holds is closed on exec.
bool socketsAreCloseOnExec() {
  bool all = true;
  for (const std::string& name :
       contentsOfDirectory("/proc/self/fd").value_or(std::vector<std::string>{})) {
    char target[64] = {};
    if (::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof(target) - 1) <= 0) continue;
    if (std::string_view(target).starts_with("socket:")) {
      all = all && (::fcntl(std::stoi(name), F_GETFD) & FD_CLOEXEC) != 0;
    }
  }
  return all;
}

// The instance's server on a thread of its own: keeps each message, and answers it as told
// (or not at all, without an answer).
class Served {
 public:
  explicit Served(int listener, std::optional<Answer> answer = Answer::Taken,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10))
      : listener_(listener), server_(listener, 1024, deadline), answer_(answer) {
    thread_ = std::thread([this] {
      server_.serve([this](MessageServer::Ticket ticket, std::string message) {
        EXPECT_TRUE(socketsAreCloseOnExec());
        std::lock_guard<std::mutex> guard(mutex_);
        messages_.push_back(std::move(message));
        tickets_.push_back(ticket);
        if (answer_) server_.answer(ticket, *answer_);
        arrived_.notify_all();
      });
    });
  }
  ~Served() { stop(); }

  // Ends the server, which closes what is still open.
  void stop() {
    if (!thread_.joinable()) return;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
  }
  // Waits (at most 10 s) for the n-th message.
  bool await(std::size_t count) {
    std::unique_lock<std::mutex> guard(mutex_);
    return arrived_.wait_for(guard, std::chrono::seconds(10),
                             [&] { return messages_.size() >= count; });
  }
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
  }
  MessageServer::Ticket ticket(std::size_t index) {
    std::lock_guard<std::mutex> guard(mutex_);
    return tickets_.at(index);
  }
  MessageServer& server() { return server_; }

 private:
  int listener_;
  MessageServer server_;
  std::optional<Answer> answer_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> messages_;
  std::vector<MessageServer::Ticket> tickets_;
  std::thread thread_;
};

// A connection to the endpoint that sends what it is told, and no more.
int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
  return fd;
}

// Whether the other side closed the connection within 10 s.
bool closedByServer(int fd) {
  pollfd wait{fd, POLLIN, 0};
  char byte;
  return ::poll(&wait, 1, 10'000) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST_F(InstanceEndpointTest, TheFirstClaimsAndALaterOneHandsItsMessageOver) {
  Claim first = claimOrHandOver(folder(), "com.example.App", "one", true);
  ASSERT_EQ(first.outcome, Claim::Outcome::Claimed) << first.reason;
  EXPECT_TRUE(isCloseOnExec(first.listener));
  Served served(first.listener);
  // Without the right to claim, a look that finds the instance still hands over.
  Claim later = claimOrHandOver(folder(), "com.example.App", "two words", false);
  EXPECT_EQ(later.outcome, Claim::Outcome::HandedOver) << later.reason;
  EXPECT_EQ(served.messages(), std::vector<std::string>{"two words"});
  // Another bundle has an endpoint of its own.
  Claim other = claimOrHandOver(folder(), "com.example.Other", "x", false);
  EXPECT_EQ(other.outcome, Claim::Outcome::Failed);
  EXPECT_EQ(other.reason, "");

  served.stop();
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
  const struct {
    std::optional<Answer> answer;
    std::string reason;
  } rows[] = {
      {Answer::Refused, "the running instance refused the message"},
      {Answer::NotHandled,
       "the running instance could not call its JVMOpenHandler with this launch's arguments (its "
       "output says why)"},
      {std::nullopt, "the running instance ended before it answered"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    Claim first = claimOrHandOver(folder(), "app", "", true);
    ASSERT_EQ(first.outcome, Claim::Outcome::Claimed);
    auto served = std::make_unique<Served>(first.listener, row.answer);
    auto later = std::async(std::launch::async,
                            [&] { return claimOrHandOver(folder(), "app", "m", true, 5); });
    ASSERT_TRUE(served->await(1));
    // Unanswered: the instance ends, and its connections with it.
    if (!row.answer) served.reset();
    Claim claim = later.get();
    EXPECT_EQ(claim.outcome, Claim::Outcome::Failed);
    EXPECT_EQ(claim.reason, row.reason);
    EXPECT_EQ(claim.instanceEnded, !row.answer);
    served.reset();
    closeOwnEndpoint(folder(), "app", first);
  }
}

// Idle connections and a sender that never ends its message are read beside the others: a
// launch after them is answered at once, and they are closed at the deadline.
TEST_F(InstanceEndpointTest, IdleAndSlowSendersHoldUpNoOther) {
  Claim first = claimOrHandOver(folder(), "app", "", true);
  ASSERT_EQ(first.outcome, Claim::Outcome::Claimed);
  Served served(first.listener, Answer::Taken, std::chrono::milliseconds(500));
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(connectTo(folder() + "/app.socket"));
  int slow = connectTo(folder() + "/app.socket");
  ASSERT_EQ(::send(slow, "s", 1, MSG_NOSIGNAL), 1);
  Claim later = claimOrHandOver(folder(), "app", "mine", false, 2);
  EXPECT_EQ(later.outcome, Claim::Outcome::HandedOver) << later.reason;
  idle.push_back(slow);
  for (int fd : idle) {
    EXPECT_TRUE(closedByServer(fd));
    ::close(fd);
  }
  EXPECT_EQ(served.messages(), std::vector<std::string>{"mine"});
  served.stop();
  closeOwnEndpoint(folder(), "app", first);
}

// A launch that gives up waiting for its answer closes its side: the instance closes its own at
// once, and learns that the launch no longer waits.
TEST_F(InstanceEndpointTest, AConnectionItsLaunchGaveUpOnIsClosedAndNotAnswered) {
  Claim first = claimOrHandOver(folder(), "app", "", true);
  ASSERT_EQ(first.outcome, Claim::Outcome::Claimed);
  Served served(first.listener, std::nullopt);
  int fd = connectTo(folder() + "/app.socket");
  ASSERT_EQ(::send(fd, "m", 1, MSG_NOSIGNAL), 1);
  ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
  ASSERT_TRUE(served.await(1));
  EXPECT_EQ(served.server().openConnections(), 1u);
  ::close(fd);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (served.server().openConnections() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(served.server().openConnections(), 0u);
  EXPECT_FALSE(served.server().answer(served.ticket(0), Answer::Taken));
  served.stop();
  closeOwnEndpoint(folder(), "app", first);
}

// A folder whose path leaves no room for the name in a socket address is still reached.
TEST_F(InstanceEndpointTest, AnEndpointInADeepFolderIsReachedThroughTheOpenFolder) {
  std::string deep = folder() + "/" + std::string(120, 'd');
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  Claim first = claimOrHandOver(deep, "com.example.App", "", true);
  ASSERT_EQ(first.outcome, Claim::Outcome::Claimed) << first.reason;
  Served served(first.listener);
  Claim later = claimOrHandOver(deep, "com.example.App", "far", false);
  EXPECT_EQ(later.outcome, Claim::Outcome::HandedOver) << later.reason;
  EXPECT_EQ(served.messages(), std::vector<std::string>{"far"});
  served.stop();
  closeOwnEndpoint(deep, "com.example.App", first);
  EXPECT_FALSE(itemExists(deep + "/com.example.App.socket"));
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
  Served served(first.listener);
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
  EXPECT_EQ(served.messages(), std::vector<std::string>{"mine"});
  served.stop();
  closeOwnEndpoint(folder(), "app", first);
}

TEST_F(InstanceEndpointTest, TheEndpointFolderIsPrivate) {
  EnvironmentGuard environment("XDG_RUNTIME_DIR", folder());
  base::Result<std::string> own = privateEndpointFolder();
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, folder() + "/bundle-launcher");
  struct stat status {};
  ASSERT_EQ(::stat(own->c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // A runtime folder others may enter is not used; the fallback below the user's caches
  // folder is, made with its parents.
  ::chmod(folder().c_str(), 0755);
  EnvironmentGuard caches("XDG_CACHE_HOME", folder() + "/home/cache");
  base::Result<std::string> fallback = privateEndpointFolder();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(*fallback, folder() + "/home/cache/bundle-launcher");
  ASSERT_EQ(::stat(fallback->c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // The fallback open to others is refused.
  ::chmod(fallback->c_str(), 0755);
  base::Result<std::string> open = privateEndpointFolder();
  ASSERT_FALSE(open);
  EXPECT_NE(open.failure().reason.find("only the user can enter"), std::string::npos)
      << open.failure().reason;
  // So is a caches folder that another user could change.
  ::chmod(fallback->c_str(), 0700);
  ::chmod((folder() + "/home/cache").c_str(), 0777);
  base::Result<std::string> changeable = privateEndpointFolder();
  ASSERT_FALSE(changeable);
  EXPECT_EQ(changeable.failure().reason,
            folder() + "/home/cache: not a folder that only this user can change");
}

}  // namespace
}  // namespace platform
