#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/display.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr int kConnectTimeoutMilliseconds = 2000;
constexpr int kFirstXPort = 6000;

// Waits for a non-blocking connect that is under way.
bool connected(int fd, int started) {
  if (started == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd poll{fd, POLLOUT, 0};
  if (::poll(&poll, 1, kConnectTimeoutMilliseconds) != 1) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// `abstract` uses Linux's abstract name space, where X servers listen as well, so a server
// is found even where /tmp is not the one it runs with.
bool canConnectUnix(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = connected(fd, ::connect(fd, reinterpret_cast<sockaddr*>(&address), length));
  ::close(fd);
  return ok;
}

bool canConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* at = found; at && !ok; at = at->ai_next) {
    int fd =
        ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (fd < 0) continue;
    ok = connected(fd, ::connect(fd, at->ai_addr, at->ai_addrlen));
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

}  // namespace

std::optional<XServerAddress> parseXDisplay(std::string_view display) {
  std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = display.substr(0, colon);
  std::string_view rest = display.substr(colon + 1);
  std::string_view number = rest.substr(0, rest.find('.'));
  int n = -1;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (error != std::errc() || end != number.data() + number.size() || n < 0 ||
      n > 65535 - kFirstXPort) {
    return std::nullopt;
  }
  if (host.starts_with("tcp/")) host.remove_prefix(4);
  if (host.ends_with(":")) return std::nullopt;  // DECnet ("host::0")
  XServerAddress address;
  if (host.empty() || host == "unix" || host.starts_with("unix/")) {
    address.unixSocket = "/tmp/.X11-unix/X" + std::string(number);
  } else if (host.front() == '/') {
    // A launchd-style name: the whole display name up to the screen is the socket's path.
    address.unixSocket = std::string(display.substr(0, colon + 1 + number.size()));
  } else {
    address.host = std::string(host);
    address.port = kFirstXPort + n;
  }
  return address;
}

bool canReachXServer(std::string_view display) {
  std::optional<XServerAddress> address = parseXDisplay(display);
  if (!address) return false;
  if (!address->unixSocket.empty()) {
    return canConnectUnix(address->unixSocket, false) || canConnectUnix(address->unixSocket, true);
  }
  return canConnectTcp(address->host, address->port);
}

bool canReachWaylandCompositor(std::string_view name) {
  if (name.empty()) return false;
  std::string path(name);
  if (path.front() != '/') {
    std::optional<std::string> runtime = environmentVariable("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty() || runtime->front() != '/') return false;
    path = *runtime + "/" + path;
  }
  return canConnectUnix(path, false);
}

}  // namespace platform
