#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/file_system.h"

namespace platform {

std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  return names;
}

bool isReadableFile(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

bool itemExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

FileKind fileKind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true, S_ISDIR(info.st_mode)};
}

bool isDirectoryNotLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return fileKind(path).isDirectory;
}

std::optional<Date> modificationDate(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Date{static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
}

bool removeItem(const std::string& path) {
  std::error_code error;
  return std::filesystem::remove_all(path, error) > 0 && !error;
}

namespace {

// Opens a regular file for reading; a named pipe or a device is refused (EINVAL, or EISDIR for a
// folder) instead of waiting for a writer.
int openRegularFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool copyContents(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += put;
    }
  }
}

}  // namespace

std::optional<bool> replaceFileWithCopy(const std::string& source, const std::string& destination) {
  int from = openRegularFile(source);
  if (from < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(from, &info) != 0) {
    ::close(from);
    return std::nullopt;
  }
  std::string temporary = destination + ".XXXXXX";
  int to = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (to < 0) {
    ::close(from);
    return std::nullopt;
  }
  const timespec times[2] = {info.st_atim, info.st_mtim};
  bool copied = copyContents(from, to) && ::fchmod(to, info.st_mode & 0777) == 0 &&
                ::futimens(to, times) == 0;
  copied = ::close(to) == 0 && copied;
  ::close(from);
  bool replaced = ::access(destination.c_str(), F_OK) == 0;
  if (!copied || ::rename(temporary.c_str(), destination.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  return replaced;
}

std::optional<std::string> currentDirectory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

bool changeDirectory(const std::string& path) {
  return ::chdir(path.c_str()) == 0;
}

std::optional<FileStatus> fileStatus(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStatus{S_ISDIR(info.st_mode), S_ISREG(info.st_mode),
                    static_cast<std::uint64_t>(info.st_size),
                    Date{static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec}};
}

bool isWritableFolder(const std::string& path) {
  return fileKind(path).isDirectory && ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool createNewFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool renameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<std::string> readFile(const std::string& path, std::string* error) {
  int fd = openRegularFile(path);
  if (fd < 0) {
    if (error != nullptr) *error = errno == EINVAL ? "not a regular file" : std::strerror(errno);
    return std::nullopt;
  }
  std::string contents;
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (error != nullptr) *error = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return contents;
}

EntryStatus entryStatus(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  EntryKind kind = S_ISDIR(info.st_mode)   ? EntryKind::Folder
                   : S_ISREG(info.st_mode) ? EntryKind::RegularFile
                                           : EntryKind::Other;
  return {kind, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::string> resolvedPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

std::optional<std::string> readFilePrefix(const std::string& path, std::size_t limit) {
  // Non-blocking, so that a named pipe never waits for a writer; a regular file reads as ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // The size tells how much to read, so that a small file takes a single read.
  std::string contents(std::min(static_cast<std::size_t>(info.st_size), limit), '\0');
  std::size_t filled = 0;
  while (filled < contents.size()) {
    ssize_t got = ::read(fd, contents.data() + filled, contents.size() - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  contents.resize(filled);
  return contents;
}

}  // namespace platform
