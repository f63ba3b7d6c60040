#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_system.h"
#include "platform/instance_endpoint.h"
#include "platform/process.h"
#include "platform/user_folders.h"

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
base::Failure folderFailure(std::string reason) {
  return {base::FailureKind::System, std::move(reason)};
}

base::Result<std::string> privateFolder(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return folderFailure(path + ": " + systemText(errno));
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
    return folderFailure(path + ": not a folder of this user that only the user can enter");
  }
  return path;
}

// A folder that only this user (or the system) can change: no one else can replace what is in it.
base::Result<std::string> trustedParent(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return folderFailure(path + ": " + systemText(errno));
  if (!S_ISDIR(status.st_mode) || (status.st_uid != ::geteuid() && status.st_uid != 0) ||
      (status.st_mode & 022) != 0) {
    return folderFailure(path + ": not a folder that only this user can change");
  }
  return path;
}

base::Result<std::string> privateSubfolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return folderFailure(path + ": " + systemText(errno));
  }
  return privateFolder(path);
}

// Makes the missing folders of an absolute path, each only the user can enter.
void makeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(path.c_str(), 0700);
}

// The socket's address: its path when short enough, else the path through the open folder.
bool socketAddress(int folder, const std::string& path, const std::string& fileName,
                   sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  std::string name = path;
  if (name.size() >= sizeof(address.sun_path)) {
    name = "/proc/self/fd/" + std::to_string(folder) + "/" + fileName;
  }
  if (name.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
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
  if (answer == char(Answer::NotHandled)) {
    return failed(
        "the running instance could not call its JVMOpenHandler with this launch's arguments (its "
        "output says why)");
  }
  if (answer != char(Answer::Taken)) return failed("the running instance refused the message");
  Claim claim;
  claim.outcome = Claim::Outcome::HandedOver;
  return claim;
}

}  // namespace

base::Result<std::string> privateEndpointFolder() {
  std::optional<std::string> runtime = environmentVariable("XDG_RUNTIME_DIR");
  if (runtime && !runtime->empty() && runtime->front() == '/' && privateFolder(*runtime)) {
    return privateSubfolder(*runtime + "/bundle-launcher");
  }
  // Below the user's own caches folder, where no other user can make the folder first.
  std::string caches = cachesFolder();
  if (caches.empty() || caches.front() != '/') {
    return folderFailure("the user has no caches folder");
  }
  makeParents(caches);
  if (base::Result<std::string> parent = trustedParent(caches); !parent) return parent.failure();
  return privateSubfolder(caches + "/bundle-launcher");
}

std::size_t longestSocketPath() {
  return sizeof(sockaddr_un::sun_path) - 1;
}

Claim claimOrHandOver(const std::string& folder, const std::string& name, std::string_view message,
                      bool mayClaim, int answerSeconds) {
  std::string socketPath = folder + "/" + name + ".socket";
  Descriptor folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() < 0) return failed(folder + ": " + systemText(errno));
  sockaddr_un address;
  if (!socketAddress(folderFd.get(), socketPath, name + ".socket", address)) {
    return failed(socketPath + ": the name is too long");
  }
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

bool isInstanceListening(const std::string& folder, const std::string& name) {
  Descriptor folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  sockaddr_un address;
  if (folderFd.get() < 0 ||
      !socketAddress(folderFd.get(), folder + "/" + name + ".socket", name + ".socket", address)) {
    return false;
  }
  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return socket.get() >= 0 &&
         ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
         peerIsThisUser(socket.get());
}

MessageServer::MessageServer(int listener, std::size_t limit, std::chrono::milliseconds deadline)
    : listener_(listener), limit_(limit), deadline_(deadline) {}

MessageServer::~MessageServer() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& [ticket, connection] : connections_) ::close(connection.fd);
}

std::size_t MessageServer::openConnections() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return connections_.size();
}

void MessageServer::closeLocked(Ticket ticket) {
  auto found = connections_.find(ticket);
  if (found == connections_.end()) return;
  ::close(found->second.fd);
  connections_.erase(found);
}

bool MessageServer::answer(Ticket ticket, Answer answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = connections_.find(ticket);
  if (found == connections_.end() || !found->second.whole) return false;
  char byte = char(answer);
  bool sent = ::send(found->second.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
  closeLocked(ticket);
  return sent;
}

// Takes every connection waiting at the listener (which does not block); another user's is
// closed at once.
void MessageServer::acceptWaiting() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (!peerIsThisUser(fd)) {
      ::close(fd);
      continue;
    }
    Connection connection;
    connection.fd = fd;
    connection.deadline = std::chrono::steady_clock::now() + deadline_;
    connections_.emplace(next_++, std::move(connection));
  }
}

// Reads what the connection holds now. The whole message once its sender has shut its side;
// `closed` when the connection is to be closed (an error, or over the limit).
std::optional<std::string> MessageServer::readSome(Connection& connection, bool& closed) {
  char buffer[16384];
  for (;;) {
    ssize_t got = ::recv(connection.fd, buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      closed = errno != EAGAIN && errno != EWOULDBLOCK;
      return std::nullopt;
    }
    if (got == 0) {
      // The end of the message, or of a launch that gave up: a sender that closed its socket
      // rather than shut its side has hung up by the time its end can be read, even when its
      // last bytes arrived before this round's poll saw it go.
      pollfd check{connection.fd, POLLIN, 0};
      if (::poll(&check, 1, 0) == 1 && (check.revents & (POLLHUP | POLLERR))) {
        closed = true;
        return std::nullopt;
      }
      connection.whole = true;
      return std::move(connection.message);
    }
    if (connection.message.size() + std::size_t(got) > limit_) {
      closed = true;
      return std::nullopt;
    }
    connection.message.append(buffer, std::size_t(got));
  }
}

void MessageServer::serve(const Handler& handler) {
  int flags = ::fcntl(listener_, F_GETFL);
  if (flags >= 0) ::fcntl(listener_, F_SETFL, flags | O_NONBLOCK);
  // Connections being read at once; more wait in the listener's queue until one is done.
  constexpr std::size_t kMostReading = 64;
  std::vector<pollfd> waits;
  std::vector<Ticket> tickets;
  for (;;) {
    waits.clear();
    tickets.clear();
    int timeout = -1;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto now = std::chrono::steady_clock::now();
      std::size_t reading = 0;
      for (const auto& [ticket, connection] : connections_) {
        // A connection waiting for its answer is watched for its launch giving up (POLLHUP).
        waits.push_back({connection.fd, short(connection.whole ? 0 : POLLIN), 0});
        tickets.push_back(ticket);
        if (connection.whole) continue;
        ++reading;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - now);
        int wait = int(std::max<std::int64_t>(0, left.count()));
        timeout = timeout < 0 ? wait : std::min(timeout, wait);
      }
      waits.push_back({listener_, short(reading < kMostReading ? POLLIN : 0), 0});
    }
    int ready = ::poll(waits.data(), waits.size(), timeout);
    if (ready < 0 && errno != EINTR) break;
    std::vector<std::pair<Ticket, std::string>> whole;
    bool ended = false;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (std::size_t i = 0; i + 1 < waits.size(); ++i) {
        auto found = connections_.find(tickets[i]);
        if (found == connections_.end() || waits[i].revents == 0) continue;
        Connection& connection = found->second;
        // Closed by its sender (not just ended, which leaves it open for the answer): the
        // launch gave up, and what it sent goes no further.
        if (waits[i].revents & (POLLHUP | POLLERR)) {
          closeLocked(tickets[i]);
          continue;
        }
        if (connection.whole) continue;
        bool closed = false;
        std::optional<std::string> message = readSome(connection, closed);
        if (closed) {
          closeLocked(tickets[i]);
        } else if (message) {
          whole.emplace_back(tickets[i], std::move(*message));
        }
      }
      short listening = waits.back().revents;
      if (listening & (POLLERR | POLLHUP | POLLNVAL)) ended = true;
      if (listening & POLLIN) acceptWaiting();
      // A sender that has not ended its message by the deadline is given up on.
      auto now = std::chrono::steady_clock::now();
      for (auto it = connections_.begin(); it != connections_.end();) {
        if (!it->second.whole && it->second.deadline <= now) {
          ::close(it->second.fd);
          it = connections_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& [ticket, message] : whole) handler(ticket, std::move(message));
    if (ended) break;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& [ticket, connection] : connections_) ::close(connection.fd);
  connections_.clear();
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
  base::Result<std::vector<std::string>> tasks = contentsOfDirectory("/proc/self/task");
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
