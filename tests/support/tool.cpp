/*
 * Runs the built tool as a child process, gathers what it did, and makes and lists files for the
 * tests. `startTool` forks and hands back a pid with two temporary files, and `finishTool` waits
 * for that pid, reads both files and closes them, so each start needs one finish. Output goes to
 * files, not pipes, so a tool that writes a lot never blocks for want of a reader.
 */
#include "support/tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace blackbox {
namespace {

namespace fs = std::filesystem;

// The child wrote through a duplicate of this descriptor, and duplicates share one offset, so it
// stands at the end of the text; without the rewind nothing would be read. A read error ends the
// loop as the end of the file does.
std::string readAll(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  return text;
}

}  // namespace

// A run killed at its time limit reads "exit status -1, signal 9, timed out", followed by both
// outputs.
std::string ToolRun::describe() const {
  std::ostringstream text;
  text << "exit status " << exitStatus;
  if (signal != 0) text << ", signal " << signal;
  if (timedOut) text << ", timed out";
  text << "\nstdout:\n" << standardOutput << "\nstderr:\n" << standardError;
  return text.str();
}

// Failures after the fork show only as exit statuses: 126 when the working folder cannot be
// entered, 127 when the program cannot be executed. A failed fork leaves pid at -1, which
// `finishTool` takes as nothing to wait for.
StartedTool startTool(const std::vector<std::string>& arguments, const ToolOptions& options) {
  std::vector<std::string> argv = {APPBUNDLE_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = {"HOME=" + options.home, "PATH=/usr/bin:/bin"};
  for (const auto& [name, value] : options.environment) {
    // A variable of the same name (PATH, say) is replaced, not given twice.
    std::string prefix = name + "=";
    // The prefix ends in "=", so PATH does not match PATHS=x. Of a name given twice in the
    // options, the later value wins.
    auto same = std::find_if(environment.begin(), environment.end(),
                             [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (same != environment.end()) environment.erase(same);
    environment.push_back(prefix + value);
  }
  // These point into the strings' own buffers, so neither vector may change from here to the
  // `execve`.
  std::vector<char*> argPointers, envPointers;
  for (std::string& text : argv) argPointers.push_back(text.data());
  for (std::string& text : environment) envPointers.push_back(text.data());
  argPointers.push_back(nullptr);
  envPointers.push_back(nullptr);

  StartedTool started{-1, std::tmpfile(), std::tmpfile()};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(::fileno(started.output), 1);
    ::dup2(::fileno(started.error), 2);
    if (::chdir(options.workingDirectory.c_str()) != 0) ::_exit(126);
    // The namespace is made private first, so that the mounts do not spread to the system's own. A
    // bind mount ignores the read-only flag when it is made, hence the second call that remounts
    // it.
    if (options.readOnlyFolder) {
      const char* folder = options.readOnlyFolder->c_str();
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        ::_exit(kCannotMountReadOnly);
      }
    }
    if (options.umask) ::umask(static_cast<mode_t>(*options.umask));
    // An ignored signal stays ignored across `execve`. The limit also covers the tool's two output
    // files, as these are regular files.
    if (options.fileSizeLimit) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit),
                   static_cast<rlim_t>(*options.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(argPointers[0], argPointers.data(), envPointers.data());
    ::_exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first, before `finishTool`
  // may signal it.
  if (pid > 0) ::setpgid(pid, pid);
  started.pid = pid;
  return started;
}

ToolRun finishTool(StartedTool& started, int timeLimitSeconds) {
  ToolRun run;
  if (started.pid > 0) {
    // `wait4` takes no time limit, so a descriptor for the process is polled first; it turns
    // readable when the process ends, without reaping it.
    int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, started.pid, 0));
    pollfd ended{pidFd, POLLIN, 0};
    // Zero from `poll` means that the time ran out. The negative pid in the kill reaches the whole
    // group, including children the tool started.
    if (pidFd >= 0 && ::poll(&ended, 1, timeLimitSeconds * 1000) == 0) {
      run.timedOut = true;
      ::kill(-started.pid, SIGKILL);
    }
    if (pidFd >= 0) ::close(pidFd);
    int status = 0;
    rusage usage{};
    if (::wait4(started.pid, &status, 0, &usage) == started.pid) {
      if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
      run.peakMemoryKilobytes = usage.ru_maxrss;
    }
  }
  run.standardOutput = readAll(::fileno(started.output));
  run.standardError = readAll(::fileno(started.error));
  std::fclose(started.output);
  std::fclose(started.error);
  // Drops the closed streams and the reaped pid, which the system may give to another process.
  started = {};
  return run;
}

ToolRun runTool(const std::vector<std::string>& arguments, const ToolOptions& options) {
  StartedTool started = startTool(arguments, options);
  return finishTool(started, options.timeLimitSeconds);
}

void writeJar(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << "cannot make " << path;
  for (const auto& [name, content] : entries) {
    // libzip reads the buffer when the archive is closed, and then frees it.
    void* copy = content.empty() ? nullptr : std::malloc(content.size());
    if (copy != nullptr) std::memcpy(copy, content.data(), content.size());
    zip_source_t* source = zip_source_buffer(archive, copy, content.size(), 1);
    // An entry whose name was already added replaces the earlier one.
    zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
  }
  ASSERT_EQ(zip_close(archive), 0) << "cannot write " << path;
}

std::pair<std::string, std::string> manifest(const std::string& mainClass) {
  return {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: " + mainClass + "\r\n\r\n"};
}

std::vector<std::string> listTree(const std::string& folder) {
  std::vector<std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // For folder /tmp/x, the path /tmp/x/a/b gives "a/b"; `folder` must come without a trailing
    // slash.
    std::string relative = it->path().string().substr(folder.size() + 1);
    // Links are tested first because `is_directory` follows them and would list a link to a folder
    // as a folder.
    if (it->is_symlink()) {
      relative += " -> " + fs::read_symlink(it->path(), error).string();
    } else if (it->is_directory()) {
      relative += "/";
    }
    entries.push_back(relative);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace blackbox
