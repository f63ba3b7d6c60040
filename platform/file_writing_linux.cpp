/*
 * Replaces a file in one step and lets writers of the same folder take turns. New contents are
 * first written under a temporary name in the destination's folder, because rename works only
 * within one file system. Renaming over a link would replace the link itself, so a caller that
 * wants to keep it passes the path through linkedFilePath first. replaceFileWithContents takes no
 * lock; a caller changing existing contents holds lockFolder's result from its read until after
 * the replace.
 */
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_writing.h"

namespace platform {
namespace {

bool writeAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // A write may take only part: if 4 of 10 bytes went out, the next round sends the other 6.
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

base::Result<void> replaceFileWithContents(const std::string& destination,
                                           std::string_view contents, unsigned mode,
                                           bool durable) {
  auto failed = [](int error) {
    return base::Failure{base::FailureKind::System, std::strerror(error)};
  };
  std::string temporary = destination + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failed(errno);
  bool written =
      writeAll(fd, contents) && ::fchmod(fd, mode & 0777) == 0 && (!durable || ::fsync(fd) == 0);
  // Kept now, since the close and unlink below may change errno.
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && ::rename(temporary.c_str(), destination.c_str()) == 0) return {};
  if (written) error = errno;
  ::unlink(temporary.c_str());
  return failed(error);
}

std::string linkedFilePath(const std::string& path) {
  std::string current = path;
  // As many links as the system follows in one path.
  for (int hop = 0; hop < 40; ++hop) {
    char target[PATH_MAX];
    ssize_t length = ::readlink(current.c_str(), target, sizeof(target) - 1);
    if (length <= 0) return current;
    std::string next(target, std::size_t(length));
    if (next.front() != '/') {
      std::size_t slash = current.rfind('/');
      // From `/a/rc`, the target `b/rc` gives `/a/b/rc`.
      next = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + next;
    }
    current = std::move(next);
  }
  return current;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<FolderLock> lockFolder(const std::string& folder, int seconds) {
  auto failed = [](std::string reason) {
    return base::Failure{base::FailureKind::System, std::move(reason)};
  };
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(folder + ": " + std::strerror(errno));
  FolderLock lock(fd);
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    // Returning moves the descriptor out and leaves -1 behind, so the local's destructor doesn't
    // drop the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // With `seconds` 0, the first failed try ends the wait.
    if (now.tv_sec - start.tv_sec >= seconds) {
      return failed(folder + ": another process holds its lock");
    }
    timespec pause{0, 2'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return failed(folder + ": cannot be locked: " + std::strerror(errno));
}

}  // namespace platform
