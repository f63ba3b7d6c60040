/*
 * Runs a program to its end from an argument vector, with no shell between, and looks programs up
 * by name. Both runners turn the caller's strings into an argv, spawn the child and then reap it.
 * The quiet one first prepares a merged environment and an input file, and a failure before the
 * child exists yields the default result, not started. Neither runner searches PATH, since
 * posix_spawn takes the path as given; the lookup supplies a full path for them.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"

extern char** environ;

namespace platform {
namespace {

// A NUL would silently cut an argument short, and so run something other than asked.
bool buildArgumentVector(const std::string& path, const std::vector<std::string>& arguments,
                         std::vector<char*>& argv) {
  if (path.find('\0') != std::string::npos) return false;
  // The vector borrows the strings' own buffers, so path and arguments must stay alive and
  // unchanged until the spawn returns.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return false;
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  return true;
}

int waitForExit(pid_t pid) {
  int status = 0;
  // A handled signal can interrupt the wait; giving up then would leave the child unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The input lies in an anonymous file, so that a program that never reads it cannot make us
// block on a full pipe.
int inputFile(std::string_view input) {
  int fd = ::memfd_create("input", MFD_CLOEXEC);
  if (fd < 0) return -1;
  while (!input.empty()) {
    ssize_t written = ::write(fd, input.data(), input.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ::close(fd);
      return -1;
    }
    // A write may take only part of the input, so the loop goes on with the rest. The offset then
    // stands at the end, and without the rewind the child, whose duplicate shares it, would read
    // nothing.
    input.remove_prefix(static_cast<std::size_t>(written));
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment()) {
    bool replaced = false;
    // With LANG=C in `extra`, an inherited LANG=de is dropped here, so the child does not get two
    // entries for one name.
    for (const auto& added : extra) replaced = replaced || added.first == name;
    if (!replaced) entries.push_back(name + "=" + value);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

bool isExecutableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

int runAndWait(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  if (!buildArgumentVector(path, arguments, argv)) return -1;
  pid_t pid = -1;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return waitForExit(pid);
}

QuietRunResult runQuietly(const std::string& path, const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                          std::string_view input) {
  std::vector<char*> argv;
  if (!buildArgumentVector(path, arguments, argv)) return {};
  std::vector<std::string> entries = environmentWith(extraEnvironment);
  std::vector<char*> envp;
  // Pointers are taken only once `entries` is complete, as growing it could move the strings.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int in = inputFile(input);
  if (in < 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate lacks close-on-exec, so it survives the exec while the original descriptor
  // closes.
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int error = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in);
  if (error != 0) return {};
  return {true, waitForExit(pid)};
}

std::optional<std::string> findProgramOnPath(std::string_view program) {
  std::string searchPath = environmentVariable("PATH").value_or("/usr/bin:/bin");
  std::size_t start = 0;
  // For "/bin", `end` is 4 and `start` becomes 5, past the size, which ends the loop.
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate = folder;
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace platform
