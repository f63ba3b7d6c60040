#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/exception.h"
#include "platform/strings.h"
#include "platform/task.h"

extern char** environ;

namespace platform {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) read = ends[0], write = ends[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Reads what the pipe holds now; returns false once it is at its end.
bool drain(int fd, std::string& into) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

std::optional<std::string> decoded(std::string bytes) {
  if (!isValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

TaskOutput runTask(const std::string& path, const std::vector<std::string>& arguments) {
  // A tool that is not there fails as its start would, without the cost of starting a process:
  // the runtime probes ask for such tools on every launch.
  if (::access(path.c_str(), F_OK) != 0) {
    throw Exception("NSInvalidArgumentException",
                    "Cannot start '" + path + "': " + std::strerror(errno));
  }
  Pipe output, error, input;
  if (output.read < 0 || error.read < 0 || input.read < 0) {
    throw Exception("NSInvalidArgumentException",
                    "Cannot make pipes for '" + path + "': " + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error.write, STDERR_FILENO);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int failed = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    throw Exception("NSInvalidArgumentException",
                    "Cannot start '" + path + "': " + std::strerror(failed));
  }
  input.closeRead();
  input.closeWrite();
  output.closeWrite();
  error.closeWrite();
  ::fcntl(output.read, F_SETFL, O_NONBLOCK);
  ::fcntl(error.read, F_SETFL, O_NONBLOCK);

  // The pid file descriptor tells when the tool has ended, so that a process it left running
  // with the pipes open cannot hold the launch.
  int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::string out, err;
  bool outOpen = true, errOpen = true, ended = false;
  int status = 0;
  while (!ended) {
    pollfd watched[3] = {{outOpen ? output.read : -1, POLLIN, 0},
                         {errOpen ? error.read : -1, POLLIN, 0},
                         {pidFd, POLLIN, 0}};
    // Without a pid file descriptor, look at the tool every few milliseconds.
    int timeout = pidFd >= 0 ? -1 : 5;
    if (::poll(watched, 3, timeout) < 0 && errno != EINTR) break;
    if (outOpen && watched[0].revents != 0) outOpen = drain(output.read, out);
    if (errOpen && watched[1].revents != 0) errOpen = drain(error.read, err);
    if (pidFd < 0 || watched[2].revents != 0 || (!outOpen && !errOpen && pidFd < 0)) {
      pid_t done = ::waitpid(pid, &status, pidFd >= 0 ? 0 : WNOHANG);
      ended = done == pid || (done < 0 && errno != EINTR);
    }
  }
  if (!ended) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidFd >= 0) ::close(pidFd);
  if (outOpen) drain(output.read, out);
  if (errOpen) drain(error.read, err);
  return {decoded(std::move(out)), decoded(std::move(err)),
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace platform
