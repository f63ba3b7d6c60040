#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/file_system.h"
#include "platform/instance_endpoint.h"
#include "platform/process.h"

namespace platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string systemText(int error) {
  return std::strerror(error);
}

// A folder of this user that no one else may enter or change, and no link.
bool isPrivateFolder(const std::string& path, std::string* why) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (why) *why = path + ": " + systemText(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
    if (why) *why = path + ": not a folder of this user that only the user can enter";
    return false;
  }
  return true;
}

std::optional<std::string> privateSubfolder(const std::string& path, std::string* why) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why) *why = path + ": " + systemText(errno);
    return std::nullopt;
  }
  if (!isPrivateFolder(path, why)) return std::nullopt;
  return path;
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool peerIsThisUser(int socket) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::geteuid();
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(std::size_t(written));
  }
  return true;
}

// The lock is held for the few system calls of a look at the endpoint, never longer; a process
// stopped while holding it makes later launches give up after a while instead of waiting.
bool takeLock(int fd) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

Claim failed(std::string reason) {
  Claim claim;
  claim.reason = std::move(reason);
  return claim;
}

// Hands the message over on a connected socket and waits for the one-byte answer.
Claim handOver(int socket, std::string_view message, int answerSeconds) {
  if (!peerIsThisUser(socket)) return failed("the endpoint belongs to another user");
  if (!writeAll(socket, message) || ::shutdown(socket, SHUT_WR) != 0) {
    return failed("the running instance did not take the message: " + systemText(errno));
  }
  pollfd wait{socket, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&wait, 1, answerSeconds * 1000);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return failed("the running instance does not answer");
  char answer = 0;
  ssize_t got = ::recv(socket, &answer, 1, 0);
  if (got != 1) {
    // Closed unanswered: the instance was ending.
    Claim ended = failed("the running instance ended before it answered");
    ended.instanceEnded = true;
    return ended;
  }
  if (answer != 'Y') return failed("the running instance refused the message");
  Claim claim;
  claim.outcome = Claim::Outcome::HandedOver;
  return claim;
}

}  // namespace

std::optional<std::string> privateEndpointFolder(std::string* why) {
  std::optional<std::string> runtime = environmentVariable("XDG_RUNTIME_DIR");
  if (runtime && !runtime->empty() && runtime->front() == '/' &&
      isPrivateFolder(*runtime, nullptr)) {
    return privateSubfolder(*runtime + "/bundle-launcher", why);
  }
  return privateSubfolder("/tmp/bundle-launcher-" + std::to_string(::geteuid()), why);
}

Claim claimOrHandOver(const std::string& folder, const std::string& name, std::string_view message,
                      bool mayClaim, int answerSeconds) {
  std::string socketPath = folder + "/" + name + ".socket";
  sockaddr_un address;
  if (!socketAddress(socketPath, address)) return failed(socketPath + ": the path is too long");
  Descriptor lock(::open((folder + "/" + name + ".lock").c_str(),
                         O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return failed(folder + "/" + name + ".lock: " + systemText(errno));
  if (!takeLock(lock.get())) return failed(folder + "/" + name + ".lock: another launch holds it");

  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return failed("no socket: " + systemText(errno));
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    // Another launch may look for the instance while this one waits for its answer.
    ::flock(lock.get(), LOCK_UN);
    return handOver(socket.get(), message, answerSeconds);
  }
  int error = errno;
  if (error != ECONNREFUSED && error != ENOENT)
    return failed(socketPath + ": " + systemText(error));
  if (!mayClaim) return failed("");
  // Nobody listens there: the instance that made it has ended.
  struct stat status {};
  if (::lstat(socketPath.c_str(), &status) == 0) {
    if (!S_ISSOCK(status.st_mode)) return failed(socketPath + ": not a socket; left alone");
    ::unlink(socketPath.c_str());
  }
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(socket.get(), 64) != 0) {
    return failed(socketPath + ": " + systemText(errno));
  }
  Claim claim;
  claim.outcome = Claim::Outcome::Claimed;
  if (::lstat(socketPath.c_str(), &status) == 0) {
    claim.endpointDevice = status.st_dev;
    claim.endpointInode = status.st_ino;
  }
  claim.listener = socket.release();
  return claim;
}

std::optional<HandedMessage> acceptMessage(int listener, std::size_t limit) {
  for (;;) {
    Descriptor connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return std::nullopt;
    }
    if (!peerIsThisUser(connection.get())) continue;
    // A sender that never ends its message is given up on.
    timeval timeout{10, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    HandedMessage handed;
    char buffer[16384];
    bool whole = false;
    for (;;) {
      ssize_t got = ::recv(connection.get(), buffer, sizeof(buffer), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got == 0) whole = true;
      if (got <= 0) break;
      if (handed.message.size() + std::size_t(got) > limit) break;
      handed.message.append(buffer, std::size_t(got));
    }
    if (!whole) continue;
    handed.connection = connection.release();
    return handed;
  }
}

void answerMessage(const HandedMessage& message, bool taken) {
  char answer = taken ? 'Y' : 'N';
  ::send(message.connection, &answer, 1, MSG_NOSIGNAL);
  ::close(message.connection);
}

void closeOwnEndpoint(const std::string& folder, const std::string& name, const Claim& claim) {
  // Removed while this process still listens: until it stops, no launch finds the endpoint
  // unanswered and replaces it, so the file there is this process's own (unless someone else
  // replaced it by hand).
  std::string path = folder + "/" + name + ".socket";
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && status.st_dev == claim.endpointDevice &&
      status.st_ino == claim.endpointInode) {
    ::unlink(path.c_str());
  }
  // A launch that connected meanwhile learns at once that no one answers, and the listening
  // thread's accept returns.
  ::shutdown(claim.listener, SHUT_RDWR);
  ::close(claim.listener);
}

bool processHasThreadNamed(std::string_view name) {
  std::optional<std::vector<std::string>> tasks = contentsOfDirectory("/proc/self/task");
  if (!tasks) return false;
  for (const std::string& task : *tasks) {
    // The kernel's files tell no size: read as much as a name can be.
    Descriptor file(::open(("/proc/self/task/" + task + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
    char comm[64];
    ssize_t size = file.get() >= 0 ? ::read(file.get(), comm, sizeof(comm)) : -1;
    if (size <= 0) continue;
    std::string_view text(comm, std::size_t(size));
    if (text.back() == '\n') text.remove_suffix(1);
    if (text == name) return true;
  }
  return false;
}

}  // namespace platform
