#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/digest.h"
#include "platform/file_system.h"

namespace platform {

base::Result<std::vector<std::string>> contentsOfDirectory(const std::string& path) {
  // Read as readdir reads them, in the order the kernel gives, but into a buffer on the stack:
  // no stream for opendir to allocate and examine.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::Failure{base::FailureKind::File, std::strerror(errno)};
  std::vector<std::string> names;
  char buffer[8192];
  for (ssize_t length; (length = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
    for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
      // The records' fields copied out, not cast: the buffer holds bytes.
      unsigned short recordLength;
      std::memcpy(&recordLength, buffer + at + offsetof(struct dirent64, d_reclen),
                  sizeof recordLength);
      if (recordLength == 0) break;  // never from a kernel, but it would never end
      std::string_view name = buffer + at + offsetof(struct dirent64, d_name);
      if (name != "." && name != "..") names.emplace_back(name);
      at += recordLength;
    }
  }
  ::close(fd);
  return names;
}

bool isReadableFile(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

bool itemExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

FileStatus fileStatus(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  FileKind kind = S_ISDIR(info.st_mode)   ? FileKind::Folder
                  : S_ISREG(info.st_mode) ? FileKind::RegularFile
                                          : FileKind::Other;
  return FileStatus{
      kind,
      static_cast<std::uint64_t>(info.st_size),
      base::Date{static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec},
      static_cast<std::uint64_t>(info.st_dev),
      static_cast<std::uint64_t>(info.st_ino),
      base::Date{static_cast<std::int64_t>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec}};
}

bool isDirectoryNotLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createDirectory(const std::string& path) {
  // Each folder on the way, then the folder itself; those already there are left as they are.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0777);
  }
  ::mkdir(path.c_str(), 0777);
  return fileStatus(path).isFolder();
}

bool createPrivateDirectory(const std::string& path) {
  // The folder itself first: it is there at every launch but the first, and so are its parents.
  if (::mkdir(path.c_str(), 0700) != 0 && errno == ENOENT) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(path.c_str(), 0700);
  }
  return fileStatus(path).isFolder();
}

base::Date currentDate() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return base::Date{static_cast<std::int64_t>(now.tv_sec), now.tv_nsec};
}

std::optional<base::Date> modificationDate(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return base::Date{static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
}

bool removeItem(const std::string& path) {
  // Depth first and without following links: a link is removed, never what it leads to.
  auto removeOne = [](const char* item, const struct stat*, int, FTW*) { return ::remove(item); };
  return ::nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS) == 0;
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

namespace {

// A file that has no name in the folder of `destination` yet, so that a copy cut short (the
// launch killed, say) leaves nothing behind; a file system without such files gets a named
// temporary beside the destination instead, removed when the copy fails.
struct NewFile {
  int fd = -1;
  std::string temporary;  // empty for an unnamed file
};

NewFile createNewFile(const std::string& destination) {
  std::size_t slash = destination.rfind('/');
  std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) return {fd, ""};
  std::string temporary = destination + ".XXXXXX";
  fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return {};
  return {fd, temporary};
}

// Gives an unnamed file the name; false with errno set when it cannot.
bool linkUnnamed(int fd, const std::string& name) {
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  // Without the capability to link a descriptor itself, its entry in /proc stands for it.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Puts a whole unnamed file at `destination`: linked there when nothing is, else linked under a
// passing name and renamed over what is there, so that a reader sees the old file or the new.
bool nameUnnamed(int fd, const std::string& destination) {
  if (linkUnnamed(fd, destination)) return true;
  if (errno != EEXIST) return false;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string passing =
        destination + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
    if (!linkUnnamed(fd, passing)) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (::rename(passing.c_str(), destination.c_str()) == 0) return true;
    ::unlink(passing.c_str());
    return false;
  }
  return false;
}

}  // namespace

std::optional<bool> replaceFileWithCopy(const std::string& source, const std::string& destination) {
  int from = openRegularFile(source);
  if (from < 0) return std::nullopt;
  struct stat info {};
  NewFile to = ::fstat(from, &info) == 0 ? createNewFile(destination) : NewFile{};
  if (to.fd < 0) {
    ::close(from);
    return std::nullopt;
  }
  const timespec times[2] = {info.st_atim, info.st_mtim};
  bool copied = copyContents(from, to.fd) && ::fchmod(to.fd, info.st_mode & 0777) == 0 &&
                ::futimens(to.fd, times) == 0;
  ::close(from);
  bool replaced = ::access(destination.c_str(), F_OK) == 0;
  if (to.temporary.empty()) {
    copied = copied && nameUnnamed(to.fd, destination);
    copied = ::close(to.fd) == 0 && copied;
  } else {
    copied = ::close(to.fd) == 0 && copied;
    if (!copied || ::rename(to.temporary.c_str(), destination.c_str()) != 0) {
      ::unlink(to.temporary.c_str());
      copied = false;
    }
  }
  if (!copied) return std::nullopt;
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

bool isWritableFolder(const std::string& path) {
  return fileStatus(path).isFolder() && ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool createEmptyFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::optional<int> lockFile(const std::string& path) {
  // A holder that removed the file before releasing it leaves a lock on a file of no name; the
  // lock counts only when it is on the file that the path names now.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return std::nullopt;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
  }
  return std::nullopt;
}

void unlockFile(int lock, const std::string& path, bool remove) {
  if (remove) ::unlink(path.c_str());
  ::close(lock);
}

int createMemoryFile(const char* name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC);
  // Such a file starts executable by everyone; a copy takes its permissions.
  if (fd >= 0) ::fchmod(fd, 0644);
  return fd;
}

bool renameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// "1 MiB", "64 KiB" or "100 bytes".
std::string sizeText(std::size_t size) {
  if (size != 0 && size % (1 << 20) == 0) return std::to_string(size >> 20) + " MiB";
  if (size != 0 && size % (1 << 10) == 0) return std::to_string(size >> 10) + " KiB";
  return std::to_string(size) + " bytes";
}

// Reads until the end, or until more than `limit` bytes are in; false with errno set when a
// read fails. Whole buffers are asked for: some system files refuse reads of odd sizes.
bool readPast(int fd, std::size_t limit, std::string& contents) {
  char buffer[1 << 16];
  while (contents.size() <= limit) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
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

base::Result<std::string> readFile(const std::string& path, std::size_t limit) {
  auto fail = [](std::string reason) {
    return base::Failure{base::FailureKind::File, std::move(reason)};
  };
  int fd = openRegularFile(path);
  if (fd < 0) return fail(errno == EINVAL ? "not a regular file" : std::strerror(errno));
  std::string tooLarge = "the file is larger than " + sizeText(limit);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > limit) {
    ::close(fd);
    return fail(tooLarge);
  }
  // Reading on past the limit tells a file that grew, or one the system sizes as empty.
  std::string contents;
  bool read = readPast(fd, limit, contents);
  int readError = errno;
  ::close(fd);
  if (!read) return fail(std::strerror(readError));
  if (contents.size() > limit) return fail(tooLarge);
  return contents;
}

namespace {

// "/proc/self/fd/<fd>", written without the formatting machinery of the C library.
void descriptorLinkPath(int fd, char (&text)[32]) {
  constexpr std::string_view prefix = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (unsigned value = static_cast<unsigned>(fd); count == 0 || value > 0; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  char* out = std::copy(prefix.begin(), prefix.end(), text);
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
}

// The path that the kernel resolved when it opened `path`: one lookup of the whole path, where
// realpath examines each of its components with a call of its own. Absent when /proc cannot
// tell it, or the file is gone or lies outside the process's root.
std::optional<std::string> pathOfOpenedFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char link[32];
  descriptorLinkPath(fd, link);
  char buffer[PATH_MAX];
  ssize_t length = ::readlink(link, buffer, sizeof buffer);
  ::close(fd);
  if (length <= 0 || length >= PATH_MAX || buffer[0] != '/') return std::nullopt;
  std::string_view resolved(buffer, static_cast<std::size_t>(length));
  if (resolved.ends_with(" (deleted)")) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

std::optional<std::string> resolvedPath(const std::string& path) {
  if (std::optional<std::string> opened = pathOfOpenedFile(path)) return opened;
  // Every case the kernel's answer does not settle, failures included, is realpath's.
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

std::optional<FileDigest> fileDigest(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  base::StreamingDigest digest;
  FileDigest result;
  std::string buffer(std::size_t{1} << 20, '\0');
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    digest.add(std::string_view(buffer.data(), std::size_t(got)));
    result.size += std::uint64_t(got);
  }
  ::close(fd);
  result.hex = digest.hex();
  return result;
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
