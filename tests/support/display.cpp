/*
 * Runs child programs with posix_spawn and keeps a private X server for tests. runCommand collects
 * a child's standard output through a pipe and then reaps it; VirtualDisplay starts Xvfb, learns
 * its display number through a second pipe and hands it to clients as DISPLAY by way of
 * runCommand. A failed start throws nothing but leaves the name empty, so callers check that
 * before using the display.
 */
#include "support/display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/waiting.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

// The result borrows the strings' buffers, so `texts` must outlive it and stay unchanged until the
// spawn. The closing null is how posix_spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// A name with a slash is returned unchecked. Others are sought in these fixed folders, so the test
// process's own PATH has no influence.
std::optional<std::string> findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    std::string path = folder + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& arguments,
                         const std::vector<std::pair<std::string, std::string>>& environment) {
  CommandResult result;
  // An empty argument list throws std::out_of_range here instead of returning a result.
  std::optional<std::string> program = findProgram(arguments.at(0));
  if (!program) return result;
  std::vector<std::string> argv = arguments;
  std::vector<std::string> envp = {"PATH=/usr/bin:/bin", "HOME=/tmp"};
  for (const auto& [name, value] : environment) envp.push_back(name + "=" + value);

  int pipe[2];
  // Close-on-exec keeps the pipe's ends out of other children spawned meanwhile; one holding the
  // write end would delay the end of file that the read loop waits for.
  if (::pipe2(pipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  std::vector<char*> argvPointers = pointers(argv), envPointers = pointers(envp);
  int error = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argvPointers.data(),
                            envPointers.data());
  // The parent's write end has to be closed before reading, or the loop below would never see end
  // of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (error == 0) {
    char buffer[4096];
    // Output is drained before waiting: a child that fills the pipe blocks until someone reads, so
    // waiting first could hang both sides.
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      result.output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal keeps the default status of -1.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  }
  ::close(pipe[0]);
  return result;
}

VirtualDisplay::VirtualDisplay() {
  std::optional<std::string> xvfb = findProgram("Xvfb");
  if (!xvfb) {
    failure_ = "Xvfb is not installed";
    return;
  }
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    failure_ = std::strerror(errno);
    return;
  }
  // The server writes the display number it chose to this descriptor once it accepts clients.
  std::vector<std::string> argv = {*xvfb,        "-displayfd", "3",   "-screen", "0",
                                   "800x600x24", "-nolisten",  "tcp", "-noreset"};
  std::vector<std::string> envp = {"PATH=/usr/bin:/bin"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // This 3 must agree with the number after "-displayfd" in argv.
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
  std::vector<char*> argvPointers = pointers(argv), envPointers = pointers(envp);
  int error = ::posix_spawn(&pid_, xvfb->c_str(), &actions, nullptr, argvPointers.data(),
                            envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (error != 0) {
    ::close(pipe[0]);
    // The pid is not specified after a failed spawn, so it is reset to keep stop() from signalling
    // an unrelated process.
    pid_ = -1;
    failure_ = std::string("Xvfb cannot start: ") + std::strerror(error);
    return;
  }
  std::string number;
  pollfd wait{pipe[0], POLLIN, 0};
  // The number may arrive in pieces, so reading goes on until the newline. The 30 seconds apply to
  // each wait, not to the whole; a server that exits early ends the loop through end of file.
  while (number.find('\n') == std::string::npos && ::poll(&wait, 1, 30000) == 1) {
    char buffer[32];
    ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    failure_ = "Xvfb did not report a display number";
    stop();
    return;
  }
  // "99\n" gives ":99".
  name_ = ":" + number.substr(0, number.find('\n'));
}

VirtualDisplay::~VirtualDisplay() {
  stop();
}

// May be called repeatedly, as the destructor does after an explicit stop. The guard also matters
// because kill with -1 would signal every process the user may signal. Waiting after the signal
// reaps the server, so it is gone on return.
void VirtualDisplay::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

CommandResult VirtualDisplay::run(const std::vector<std::string>& arguments) const {
  return runCommand(arguments, {{"DISPLAY", name_}});
}

// Repeats the search every 100 milliseconds until xdotool both succeeds and prints something.
// Several windows may match, one id to a line, and only the first line is returned.
std::optional<std::string> VirtualDisplay::awaitWindow(const std::vector<std::string>& search,
                                                       int timeLimitSeconds) const {
  std::vector<std::string> arguments = {"xdotool", "search", "--onlyvisible"};
  arguments.insert(arguments.end(), search.begin(), search.end());
  CommandResult found;
  if (!test_support::awaitUntil(
          [&] {
            found = run(arguments);
            return found.exitStatus == 0 && !found.output.empty();
          },
          std::chrono::seconds(timeLimitSeconds), std::chrono::milliseconds(100))) {
    return std::nullopt;
  }
  return found.output.substr(0, found.output.find('\n'));
}

// A failure to create the folder is not reported here; the path is returned either way.
std::string artefactFolder() {
  std::string folder = TEST_ARTEFACT_DIR;
  std::error_code error;
  fs::create_directories(folder, error);
  return folder;
}

}  // namespace blackbox
