#include "platform/display.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

TEST(DisplayTest, DisplayNamesGiveTheServersAddress) {
  struct Case {
    const char* display;
    std::optional<XServerAddress> address;
  } cases[] = {
      {":0", XServerAddress{"/tmp/.X11-unix/X0", "", 0}},
      {":12.1", XServerAddress{"/tmp/.X11-unix/X12", "", 0}},
      {"unix:3", XServerAddress{"/tmp/.X11-unix/X3", "", 0}},
      {"localhost:10.0", XServerAddress{"", "localhost", 6010}},
      {"tcp/192.0.2.1:2", XServerAddress{"", "192.0.2.1", 6002}},
      {"[::1]:1", XServerAddress{"", "[::1]", 6001}},
      {"/tmp/launch-x/org.xquartz:0", XServerAddress{"/tmp/launch-x/org.xquartz:0", "", 0}},
      {"", std::nullopt},
      {"0", std::nullopt},
      {":", std::nullopt},
      {":x", std::nullopt},
      {":-1", std::nullopt},
      {":99999", std::nullopt},
      {"host::0", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<XServerAddress> address = parseXDisplay(c.display);
    ASSERT_EQ(address.has_value(), c.address.has_value()) << c.display;
    if (!address) continue;
    EXPECT_EQ(address->unixSocket, c.address->unixSocket) << c.display;
    EXPECT_EQ(address->host, c.address->host) << c.display;
    EXPECT_EQ(address->port, c.address->port) << c.display;
  }
}

TEST(DisplayTest, AWaylandSocketIsReachedOnlyWhileSomethingListens) {
  test_support::TempFolder root("launcher-display");
  test_support::EnvironmentGuard environment("XDG_RUNTIME_DIR", root.path());

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = root.path() + "/wayland-0";
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  EXPECT_TRUE(canReachWaylandCompositor("wayland-0"));
  EXPECT_TRUE(canReachWaylandCompositor(path));
  EXPECT_FALSE(canReachWaylandCompositor("wayland-1"));
  EXPECT_FALSE(canReachWaylandCompositor(""));
  unsetEnvironmentVariable("XDG_RUNTIME_DIR");
  EXPECT_FALSE(canReachWaylandCompositor("wayland-0"));
  EXPECT_TRUE(canReachWaylandCompositor(path));
  ::close(fd);
  // The socket file is still there, but nobody answers.
  EXPECT_FALSE(canReachWaylandCompositor(path));
}

TEST(DisplayTest, AnXServerThatIsNotThereIsNotReached) {
  EXPECT_FALSE(canReachXServer("not a display"));
  EXPECT_FALSE(canReachXServer("127.0.0.1:59000"));  // port 65000, where nothing listens here
  EXPECT_FALSE(canReachXServer("/nonexistent/socket:0"));
}

}  // namespace
}  // namespace platform
