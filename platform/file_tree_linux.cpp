#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"
#include "platform/strings.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw Exception(kFileError, what + " " + path + ": " + std::strerror(error));
}

[[noreturn]] void fail(const std::string& what, const std::string& path,
                       const std::error_code& error) {
  throw Exception(kFileError, what + " " + path + ": " + error.message());
}

void writeAll(int fd, const char* bytes, std::size_t size, const std::string& path) {
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail("Cannot write", path, written < 0 ? errno : ENOSPC);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

std::string makeFolderBeside(const std::string& destination) {
  std::string parent = folderOf(destination);
  std::string pattern = parent + "/." + lastPathComponent(destination) + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("Cannot make a folder in", parent, errno);
  // mkdtemp makes it private; once renamed into place it is an ordinary folder.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (::chmod(pattern.c_str(), 0777 & ~mask) != 0) {
    int error = errno;
    ::rmdir(pattern.c_str());
    fail("Cannot make a folder in", parent, error);
  }
  return pattern;
}

void makeFolders(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) fail("Cannot make the folder", path, error);
}

void copyFile(const std::string& source, const std::string& destination) {
  int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) fail("Cannot read", source, errno);
  struct stat info {};
  if (::fstat(from, &info) != 0) {
    int error = errno;
    ::close(from);
    fail("Cannot read", source, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(from);
    throw Exception(kFileError, "Cannot copy " + source + ": not a regular file");
  }
  int to =
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
  if (to < 0) {
    int error = errno;
    ::close(from);
    fail("Cannot write", destination, error);
  }
  char buffer[1 << 16];
  try {
    for (;;) {
      ssize_t got = ::read(from, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail("Cannot read", source, errno);
      if (got == 0) break;
      writeAll(to, buffer, static_cast<std::size_t>(got), destination);
    }
    if (::fchmod(to, info.st_mode & 0777) != 0) fail("Cannot write", destination, errno);
  } catch (...) {
    ::close(from);
    ::close(to);
    throw;
  }
  ::close(from);
  if (::close(to) != 0) fail("Cannot write", destination, errno);
}

namespace {

std::string resolvedOrAsIs(const std::string& path) {
  return resolvedPath(path).value_or(path);
}

bool isInside(const std::string& path, const std::string& root) {
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// `root` is the resolved folder being copied; `path` the resolved folders on the way down, so
// that a link that leads back up cannot make the copy endless.
void copyFolder(const std::string& source, const std::string& destination, const std::string& root,
                std::vector<std::string>& path) {
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) fail("Cannot read", source, errno);
  if (::mkdir(destination.c_str(), info.st_mode & 0777) != 0) {
    fail("Cannot make the folder", destination, errno);
  }
  path.push_back(resolvedOrAsIs(source));
  std::error_code error;
  fs::directory_iterator entries(source, error);
  if (error) fail("Cannot list", source, error);
  for (const fs::directory_entry& entry : entries) {
    std::string from = entry.path().string();
    std::string to = destination + "/" + entry.path().filename().string();
    if (entry.is_symlink(error)) {
      fs::path target = fs::read_symlink(entry.path(), error);
      if (error) fail("Cannot read the link", from, error);
      std::string resolved = resolvedOrAsIs(from);
      if (!itemExists(resolved) || resolved == from) continue;  // dangling: left out
      if (target.is_relative() && isInside(resolved, root)) {
        makeSymbolicLink(target.string(), to);
        continue;
      }
    }
    if (entry.is_directory(error)) {
      std::string real = resolvedOrAsIs(from);
      if (std::find(path.begin(), path.end(), real) != path.end()) {
        throw Exception(kFileError,
                        "Cannot copy " + from + ": a link leads back to a folder above it");
      }
      copyFolder(from, to, root, path);
    } else {
      copyFile(from, to);
    }
  }
  path.pop_back();
}

}  // namespace

void copyTree(const std::string& source, const std::string& destination) {
  std::vector<std::string> path;
  copyFolder(source, destination, resolvedOrAsIs(source), path);
}

void writeNewFile(const std::string& path, std::string_view bytes, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) fail("Cannot write", path, errno);
  try {
    writeAll(fd, bytes.data(), bytes.size(), path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) fail("Cannot write", path, errno);
}

void makeSymbolicLink(const std::string& target, const std::string& path) {
  if (::symlink(target.c_str(), path.c_str()) != 0) fail("Cannot make the link", path, errno);
}

void moveIntoPlace(const std::string& from, const std::string& destination, bool replace) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
    return;
  }
  if (errno != EEXIST || !replace) {
    if (errno == EEXIST) {
      throw Exception(kFileError, destination + " already exists (--force replaces it)");
    }
    fail("Cannot rename " + from + " to", destination, errno);
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) != 0) {
    fail("Cannot replace", destination, errno);
  }
  // `from` now holds the old bundle.
  removeItem(from);
}

}  // namespace platform
