#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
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

namespace {

// "1 MiB", "64 KiB" or "100 bytes".
std::string sizeText(std::size_t size) {
  if (size != 0 && size % (1 << 20) == 0) return std::to_string(size >> 20) + " MiB";
  if (size != 0 && size % (1 << 10) == 0) return std::to_string(size >> 10) + " KiB";
  return std::to_string(size) + " bytes";
}

// Reads at most `limit` bytes; false with errno set when a read fails.
bool readUpTo(int fd, std::size_t limit, std::string& contents) {
  char buffer[1 << 16];
  while (contents.size() < limit) {
    ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - contents.size()));
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path, std::string* error,
                                    std::size_t limit) {
  auto fail = [&](std::string reason) -> std::optional<std::string> {
    if (error != nullptr) *error = std::move(reason);
    return std::nullopt;
  };
  int fd = openRegularFile(path);
  if (fd < 0) return fail(errno == EINVAL ? "not a regular file" : std::strerror(errno));
  std::string tooLarge = "the file is larger than " + sizeText(limit);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > limit) {
    ::close(fd);
    return fail(tooLarge);
  }
  // One byte more than the limit tells a file that grew, or one the system sizes as empty.
  std::string contents;
  bool read = readUpTo(fd, limit + 1, contents);
  int readError = errno;
  ::close(fd);
  if (!read) return fail(std::strerror(readError));
  if (contents.size() > limit) return fail(tooLarge);
  return contents;
}

std::optional<std::string> readFilePrefix(const std::string& path, std::size_t limit) {
  int fd = openRegularFile(path);
  if (fd < 0) return std::nullopt;
  std::string contents;
  bool read = readUpTo(fd, limit, contents);
  ::close(fd);
  if (!read) return std::nullopt;
  return contents;
}

}  // namespace platform
