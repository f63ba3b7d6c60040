#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/process.h"
#include "platform/subprocess.h"

namespace platform {
namespace {

// ---- Descriptors ----------------------------------------------------------------------------

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Above the standard streams, so that moving it onto one in the new process never overwrites
// another that is still to be moved (this process may have been started with one closed).
Descriptor aboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return Descriptor(fd);
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return Descriptor(moved);
}

struct Pipe {
  Descriptor read, write;
};

bool makePipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  pipe.read = aboveStandardStreams(ends[0]);
  pipe.write = aboveStandardStreams(ends[1]);
  return pipe.read && pipe.write;
}

Descriptor openNull() {
  return aboveStandardStreams(::open("/dev/null", O_RDWR | O_CLOEXEC));
}

// The text lies in an anonymous file, so that a program that never reads it cannot make us
// block on a full pipe.
Descriptor inputFile(std::string_view text) {
  Descriptor fd = aboveStandardStreams(::memfd_create("input", MFD_CLOEXEC));
  if (!fd) return fd;
  while (!text.empty()) {
    ssize_t written = ::write(fd.get(), text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Descriptor();
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  ::lseek(fd.get(), 0, SEEK_SET);
  return fd;
}

// ---- Interruption ---------------------------------------------------------------------------

constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t interruptionSignal = 0;
// Written by the handler, watched by a running program's wait.
int wakeRead = -1;
int wakeWrite = -1;
bool scopeActive = false;
struct sigaction savedActions[std::size(kInterruptingSignals)];

void noteInterruption(int signal) {
  if (interruptionSignal == 0) interruptionSignal = signal;
  int saved = errno;
  if (wakeWrite >= 0) {
    [[maybe_unused]] ssize_t ignored = ::write(wakeWrite, "!", 1);
  }
  errno = saved;
}

// ---- The new process ------------------------------------------------------------------------

// Everything the new process needs, made before the fork: after it, it calls only functions
// that are safe in a forked copy of a process that may run several threads.
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int streams[3] = {-1, -1, -1};  // what becomes 0, 1 and 2
  int errorReport = -1;           // the close-on-exec pipe that carries a failed exec's errno
  bool ownProcessGroup = false;
  pid_t parent = 0;
  int highestDescriptor = 0;
};

[[noreturn]] void reportAndExit(int errorReport, int error) {
  while (::write(errorReport, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Every descriptor but the standard streams is closed by the exec.
void closeOthersOnExec(int highest) {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd <= highest; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void execInChild(const ChildPlan& plan) {
  if (plan.ownProcessGroup) {
    ::setpgid(0, 0);
    // Ends with this process; a parent that died before this call is noticed by its pid.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != plan.parent) ::_exit(127);
  }
  // The handlers of an interruptible scope end with the exec; the mask is the caller's own.
  for (int fd = 0; fd < 3; ++fd) {
    if (plan.streams[fd] >= 0 && ::dup2(plan.streams[fd], fd) < 0) {
      reportAndExit(plan.errorReport, errno);
    }
  }
  closeOthersOnExec(plan.highestDescriptor);
  ::execve(plan.path, plan.argv, plan.envp);
  reportAndExit(plan.errorReport, errno);
}

// In the first new process: a session of its own, its streams on /dev/null and every other file
// closed, so that it holds no terminal or pipe of the caller.
void detachInChild(int nullDescriptor, int keep) {
  ::setsid();
  for (int fd = 0; fd < 3; ++fd) ::dup2(nullDescriptor, fd);
  if (keep >= 0) {
    if (keep > 3) ::syscall(SYS_close_range, 3U, static_cast<unsigned>(keep - 1), 0U);
    ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0U, 0U);
  } else {
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
  }
}

int waitForChild(pid_t pid, int* status = nullptr) {
  int ignored = 0;
  while (::waitpid(pid, status != nullptr ? status : &ignored, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

// The errno that the new process reported before its exec failed, or 0 once the exec has
// closed the pipe.
int readStartError(int fd) {
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    ssize_t n = ::read(fd, reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof error ? error : 0;
}

// ---- Waiting --------------------------------------------------------------------------------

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

void endProgram(pid_t pid, bool group) {
  ::kill(group ? -pid : pid, SIGKILL);
}

void waitUntilEnded(pid_t pid, const SubprocessOptions& options, Descriptor& output,
                    Descriptor& error, SubprocessResult& result) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (options.timeLimit) deadline = Clock::now() + *options.timeLimit;
  if (output) ::fcntl(output.get(), F_SETFL, O_NONBLOCK);
  if (error) ::fcntl(error.get(), F_SETFL, O_NONBLOCK);
  // The pid file descriptor tells when the program has ended, so that a process it left running
  // with the pipes open cannot hold the return.
  Descriptor pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool outOpen = static_cast<bool>(output), errOpen = static_cast<bool>(error);
  bool ended = false, killed = false;
  int status = 0;
  while (!ended) {
    if (!killed && scopeActive && interruptionSignal != 0) {
      endProgram(pid, options.ownProcessGroup);
      killed = result.interrupted = true;
    }
    int timeout = -1;
    if (!killed && deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        endProgram(pid, options.ownProcessGroup);
        killed = result.timedOut = true;
      } else {
        timeout = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
      }
    }
    // Without a pid file descriptor, look at the program every few milliseconds.
    if (!pidFd) timeout = timeout < 0 ? 5 : std::min(timeout, 5);
    pollfd watched[4] = {{outOpen ? output.get() : -1, POLLIN, 0},
                         {errOpen ? error.get() : -1, POLLIN, 0},
                         {pidFd.get(), POLLIN, 0},
                         {scopeActive && !killed ? wakeRead : -1, POLLIN, 0}};
    if (::poll(watched, 4, timeout) < 0 && errno != EINTR) break;
    if (outOpen && watched[0].revents != 0) outOpen = drain(output.get(), result.output);
    if (errOpen && watched[1].revents != 0) errOpen = drain(error.get(), result.error);
    if (watched[3].revents != 0) {
      char buffer[16];
      [[maybe_unused]] ssize_t ignored = ::read(wakeRead, buffer, sizeof buffer);
    }
    if (!pidFd || watched[2].revents != 0) {
      pid_t done = ::waitpid(pid, &status, pidFd ? 0 : WNOHANG);
      ended = done == pid || (done < 0 && errno != EINTR);
    }
  }
  if (!ended) waitForChild(pid, &status);
  if (outOpen) drain(output.get(), result.output);
  if (errOpen) drain(error.get(), result.error);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

bool buildArgumentVector(const std::string& path, const std::vector<std::string>& arguments,
                         std::vector<char*>& argv) {
  // A NUL would silently cut an argument short, and so run something other than asked.
  if (path.find('\0') != std::string::npos) return false;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return false;
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  return true;
}

int highestDescriptor() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65535;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) - 1;
}

bool isExecutableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

SubprocessResult runSubprocess(const std::string& path, const std::vector<std::string>& arguments,
                               const SubprocessOptions& options) {
  SubprocessResult result;
  if (scopeActive && interruptionSignal != 0) {
    result.startError = EINTR;
    result.interrupted = true;
    return result;
  }
  std::vector<char*> argv;
  if (!buildArgumentVector(path, arguments, argv)) {
    result.startError = EINVAL;
    return result;
  }
  ProgramEnvironment environment = environmentWith(options.environment);

  // The standard streams of the new process, and the ends this process reads.
  Descriptor null = openNull();
  Descriptor input, output, error, outputEnd, errorEnd;
  Pipe emptyInput;
  auto failed = [&] {
    result.startError = errno != 0 ? errno : EMFILE;
    return result;
  };
  if (!null) return failed();
  if (!options.detach) {
    switch (options.input) {
      case InputStream::Inherit:
        break;
      case InputStream::Null:
        input = Descriptor(::fcntl(null.get(), F_DUPFD_CLOEXEC, 3));
        if (!input) return failed();
        break;
      case InputStream::EmptyPipe:
        if (!makePipe(emptyInput)) return failed();
        input = std::move(emptyInput.read);
        emptyInput.write.reset();
        break;
      case InputStream::Text:
        input = inputFile(options.inputText);
        if (!input) return failed();
        break;
    }
    auto prepare = [&](OutputStream mode, Descriptor& stream, Descriptor& end) {
      if (mode == OutputStream::Null) {
        stream = Descriptor(::fcntl(null.get(), F_DUPFD_CLOEXEC, 3));
        return static_cast<bool>(stream);
      }
      if (mode != OutputStream::Capture) return true;
      Pipe pipe;
      if (!makePipe(pipe)) return false;
      stream = std::move(pipe.write);
      end = std::move(pipe.read);
      return true;
    };
    if (!prepare(options.output, output, outputEnd) || !prepare(options.error, error, errorEnd)) {
      return failed();
    }
  }
  Pipe report;
  if (!makePipe(report)) return failed();

  ChildPlan plan;
  plan.path = path.c_str();
  plan.argv = argv.data();
  plan.envp = environment.entries();
  plan.streams[0] = input.get();
  plan.streams[1] = output.get();
  plan.streams[2] = error.get();
  plan.errorReport = report.write.get();
  // A detached program's session is a group of its own, and it outlives this process.
  plan.ownProcessGroup = options.ownProcessGroup && !options.detach;
  plan.parent = ::getpid();
  plan.highestDescriptor = highestDescriptor();

  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) return failed();
  if (child == 0) {
    if (!options.detach) execInChild(plan);
    detachInChild(null.get(), report.write.get());
    // Forked twice, so that the program is never this process's child: nobody here waits for it.
    plan.parent = ::getpid();
    pid_t program = ::fork();
    if (program < 0) reportAndExit(report.write.get(), errno);
    if (program == 0) execInChild(plan);
    ::_exit(0);
  }
  if (plan.ownProcessGroup) ::setpgid(child, child);  // no race with a kill of its group
  report.write.reset();
  input.reset();
  output.reset();
  error.reset();
  result.startError = readStartError(report.read.get());
  if (options.detach || result.startError != 0) {
    waitForChild(child);
    return result;
  }
  waitUntilEnded(child, options, outputEnd, errorEnd, result);
  return result;
}

bool runDetachedWork(const std::function<void()>& work) {
  Descriptor null = openNull();
  if (!null) return false;
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    detachInChild(null.get(), -1);
    pid_t worker = ::fork();
    if (worker == 0) {
      // Never back into the caller's code, and never its exit works: those belong to it.
      try {
        work();
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::_exit(worker < 0 ? 1 : 0);
  }
  int status = 0;
  if (waitForChild(child, &status) != 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

InterruptibleScope::InterruptibleScope() {
  interruptionSignal = 0;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = ends[0];
    wakeWrite = ends[1];
  }
  struct sigaction action {};
  action.sa_handler = noteInterruption;
  // The work goes on undisturbed (a copy is not cut short by EINTR) until the caller stops it;
  // the wait for a program wakes through the pipe.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kInterruptingSignals); ++i) {
    ::sigaction(kInterruptingSignals[i], &action, &savedActions[i]);
  }
  scopeActive = true;
}

InterruptibleScope::~InterruptibleScope() {
  for (std::size_t i = 0; i < std::size(kInterruptingSignals); ++i) {
    ::sigaction(kInterruptingSignals[i], &savedActions[i], nullptr);
  }
  scopeActive = false;
  ::close(wakeRead);
  ::close(wakeWrite);
  wakeRead = wakeWrite = -1;
  int signal = interruptionSignal;
  if (signal == 0) return;
  // Ended as the signal would have ended it, once the caller has cleaned up.
  std::fflush(nullptr);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  ::_exit(128 + signal);
}

int interruption() {
  return scopeActive ? static_cast<int>(interruptionSignal) : 0;
}

std::string signalName(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "signal " + std::to_string(signal);
}

std::optional<std::string> findProgramOnPath(std::string_view program) {
  std::string searchPath = environmentVariable("PATH").value_or("/usr/bin:/bin");
  std::size_t start = 0;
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
