#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "base/exception.h"
#include "base/result.h"
#include "base/strings.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw base::Exception(base::FailureKind::File, what + " " + path + ": " + std::strerror(error));
}

[[noreturn]] void fail(const std::string& what, const std::string& path,
                       const std::error_code& error) {
  throw base::Exception(base::FailureKind::File, what + " " + path + ": " + error.message());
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
  std::string parent = base::folderOf(destination);
  std::string pattern = parent + "/." + base::lastPathComponent(destination) + ".XXXXXX";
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

namespace {

// The kernel's pseudo file systems, whose files are views of the system (procfs, sysfs,
// devices' and tracing's), some endless or changing as they are read: never a bundle's.
struct PseudoFileSystem {
  unsigned long type;
  const char* name;
};
constexpr PseudoFileSystem kPseudoFileSystems[] = {
    {0x9fa0, "proc"},          {0x62656572, "sysfs"},     {0x1cd1, "devpts"},
    {0x64626720, "debugfs"},   {0x74726163, "tracefs"},   {0x73636673, "securityfs"},
    {0x27e0eb, "cgroup"},      {0x63677270, "cgroup2"},   {0xcafe4a11, "bpf"},
    {0x62656570, "configfs"},  {0x6165676c, "pstore"},    {0xde5e81e4, "efivarfs"},
    {0x65735543, "fusectl"},   {0xf97cff8c, "selinuxfs"}, {0x42494e4d, "binfmt_misc"},
    {0x958458f6, "hugetlbfs"}, {0x6e736673, "nsfs"},      {0x50495045, "pipefs"},
    {0x534f434b, "sockfs"},    {0x43415d53, "smackfs"},   {0x1373, "devfs"},
};

const char* pseudoFileSystemOf(unsigned long type) {
  for (const PseudoFileSystem& system : kPseudoFileSystems) {
    if (system.type == type) return system.name;
  }
  return nullptr;
}

base::Failure refusal(std::string why) {
  return {base::FailureKind::File, std::move(why)};
}

// Whether an item (links followed) can be copied into a bundle; the failure says why not.
base::Result<void> copyableKind(const struct stat& info, unsigned long fileSystemType) {
  if (const char* pseudo = pseudoFileSystemOf(fileSystemType)) {
    return refusal(std::string("it lies on the kernel's ") + pseudo + " file system");
  }
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return {};
  if (S_ISFIFO(info.st_mode)) return refusal("a named pipe, not a file or folder");
  if (S_ISSOCK(info.st_mode)) return refusal("a socket, not a file or folder");
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    return refusal("a device, not a file or folder");
  }
  return refusal("not a file or folder");
}

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw base::Exception(base::FailureKind::File, "Cannot copy " + path + ": " + why);
}

// A file may have holes that take no room on disk; a copy would write them out as zeros (a
// 2 GiB file of 1 MB data filled a 300 MB work folder). One whose holes are more than half its
// length, and more than this, is refused.
constexpr off_t kMostHoleBytes = 1 << 20;

std::string megabytes(off_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

// The bytes of the open file's holes, as the file system reports them (SEEK_DATA and SEEK_HOLE;
// none where it cannot tell), counted over at most 4,096 stretches of data.
off_t holeBytes(int fd, off_t size) {
  off_t holes = 0;
  off_t at = 0;
  for (int stretch = 0; at < size && stretch < 4096; ++stretch) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) return errno == ENXIO ? holes + (size - at) : holes;
    holes += data - at;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return holes;
    at = hole;
  }
  return holes;
}

// Whether a regular file is dense enough to copy; the failure says it is too sparse. The
// allocated size tells cheaply which files may be sparse; the holes themselves decide (a
// compressed file system allocates less than a file's length without any hole).
base::Result<void> denseEnough(int fd, const struct stat& info) {
  off_t allocated = static_cast<off_t>(info.st_blocks) * 512;
  if (info.st_size - allocated <= kMostHoleBytes || allocated * 2 >= info.st_size) return {};
  off_t holes = holeBytes(fd, info.st_size);
  if (holes <= kMostHoleBytes || holes * 2 <= info.st_size) return {};
  return refusal("a sparse file of " + megabytes(info.st_size) + ", of which " +
                 megabytes(info.st_size - holes) + " are data: a copy would write out its holes");
}

// Examines what a path leads to, refusing anything but a regular file or a folder of an
// ordinary file system, and a sparse file.
struct stat examine(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) fail("Cannot read", path, errno);
  struct statfs system {};
  if (::statfs(path.c_str(), &system) != 0) fail("Cannot read", path, errno);
  base::Result<void> kind = copyableKind(info, static_cast<unsigned long>(system.f_type));
  if (!kind) refuse(path, kind.failure().reason);
  if (S_ISREG(info.st_mode) && static_cast<off_t>(info.st_blocks) * 512 < info.st_size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      base::Result<void> dense = denseEnough(fd, info);
      ::close(fd);
      if (!dense) refuse(path, dense.failure().reason);
    }
  }
  return info;
}

}  // namespace

void copyFile(const std::string& source, const std::string& destination) {
  // Non-blocking, so that a named pipe put in place after the check never waits for a writer.
  int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (from < 0) fail("Cannot read", source, errno);
  struct stat info {};
  struct statfs system {};
  if (::fstat(from, &info) != 0 || ::fstatfs(from, &system) != 0) {
    int error = errno;
    ::close(from);
    fail("Cannot read", source, error);
  }
  base::Result<void> copyable = copyableKind(info, static_cast<unsigned long>(system.f_type));
  if (copyable && !S_ISREG(info.st_mode)) copyable = refusal("not a regular file");
  if (copyable) copyable = denseEnough(from, info);
  if (!copyable) {
    ::close(from);
    refuse(source, copyable.failure().reason);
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
    // Never past the size the file had at the start: a file that grows, or never ends, is
    // copied as it was then.
    for (off_t left = info.st_size; left > 0;) {
      ssize_t got =
          ::read(from, buffer, static_cast<std::size_t>(std::min<off_t>(left, sizeof buffer)));
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got < 0) fail("Cannot read", source, errno);
      if (got == 0) break;
      writeAll(to, buffer, static_cast<std::size_t>(got), destination);
      left -= got;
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

// The shortest link text that leads from a link in the folder `from` to `to` (both paths inside
// the copy, relative to its top): "../" once for each folder of `from` below the folders the two
// share, then the rest of `to`. A link that climbs up only to come down the same way again is
// one that packaging checkers (lintian's lengthy-symlink) reject.
std::string linkText(const std::string& from, const std::string& to) {
  fs::path fromPath(from), toPath(to);
  auto here = fromPath.begin(), there = toPath.begin();
  while (here != fromPath.end() && there != toPath.end() && *here == *there) {
    ++here;
    ++there;
  }
  std::string text;
  for (; here != fromPath.end(); ++here) {
    if (!here->empty()) text += "../";
  }
  for (; there != toPath.end(); ++there) {
    if (there->empty()) continue;
    if (!text.empty() && text.back() != '/') text += '/';
    text += there->string();
  }
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Whether every user may read the item (a folder: list it and go in) and reach it: what a copy
// may take from outside the folder it copies, since it is no one's secret.
bool readableByAnyone(const std::string& path, const struct stat& info) {
  mode_t needed = S_ISDIR(info.st_mode) ? (S_IROTH | S_IXOTH) : S_IROTH;
  if ((info.st_mode & needed) != needed) return false;
  std::string real = resolvedOrAsIs(path);
  for (std::size_t slash = real.rfind('/'); slash != std::string::npos && slash > 0;
       slash = real.rfind('/', slash - 1)) {
    struct stat above {};
    if (::stat(real.substr(0, slash).c_str(), &above) != 0 || (above.st_mode & S_IXOTH) == 0) {
      return false;
    }
  }
  return true;
}

// One walk over a tree as the copy sees it, made twice: first only to examine it, so that
// anything that cannot be copied is refused by name before anything is made, then to copy.
// Each folder is copied once (by its device and inode): where links lead to it again, the copy
// holds a link to its first copy, so that folders of links to the next level cannot double the
// copy at each level.
class TreeWalk {
 public:
  TreeWalk(const std::string& source, std::optional<std::string> destination, LinksOut linksOut,
           bool intoExisting = false, std::vector<CopiedFile>* listed = nullptr)
      : source_(source),
        root_(resolvedOrAsIs(source)),
        destination_(std::move(destination)),
        linksOut_(linksOut),
        intoExisting_(intoExisting),
        listed_(listed) {}

  void folder(const std::string& source, const std::string& relative) {
    struct stat info = examine(source);
    copied_[{info.st_dev, info.st_ino}] = relative;
    bool made = relative.empty() && intoExisting_;
    if (destination_ && !made && ::mkdir(to(relative).c_str(), info.st_mode & 0777) != 0) {
      fail("Cannot make the folder", to(relative), errno);
    }
    above_.push_back({info.st_dev, info.st_ino});
    std::error_code error;
    fs::directory_iterator entries(source, error);
    if (error) fail("Cannot list", source, error);
    for (const fs::directory_entry& entry : entries) {
      std::string name = entry.path().filename().string();
      item(entry, relative.empty() ? name : relative + "/" + name);
    }
    above_.pop_back();
  }

 private:
  using Identity = std::pair<dev_t, ino_t>;

  std::string to(const std::string& relative) const {
    return relative.empty() ? *destination_ : *destination_ + "/" + relative;
  }
  std::string parentOf(const std::string& relative) const {
    std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? "" : relative.substr(0, slash);
  }
  void link(const std::string& text, const std::string& relative) const {
    if (destination_) makeSymbolicLink(text, to(relative));
  }

  void item(const fs::directory_entry& entry, const std::string& relative) {
    std::string from = entry.path().string();
    std::error_code error;
    bool isLink = entry.is_symlink(error);
    std::string leadsOut;  // why a link out is refused, should not everyone read its target
    if (isLink) {
      fs::path target = fs::read_symlink(entry.path(), error);
      if (error) fail("Cannot read the link", from, error);
      std::string resolved = resolvedOrAsIs(from);
      if (!itemExists(resolved) || resolved == from) return;  // dangling: left out
      std::string folder = parentOf(relative);
      if (std::optional<std::string> place = placeInCopy(folder, target, resolved)) {
        struct stat info = examine(resolved);
        link(linkText(folder, *place), relative);
        if (S_ISREG(info.st_mode)) listed(relative);
        return;
      }
      // What lies outside is not the folder's to give: a link to /etc/shadow or to a home
      // folder would put the copier's own files into the copy.
      if (!isInside(resolved, root_) && resolved != root_) {
        if (linksOut_ == LinksOut::Refused) {
          refuse(from, "the link leads out of " + root_ + " (to " + target.string() + ")");
        }
        leadsOut = "the link leads out of " + root_ + " to what not everyone may read (to " +
                   target.string() + ")";
      }
    }
    struct stat info = examine(from);
    if (!leadsOut.empty() && !readableByAnyone(resolvedOrAsIs(from), info)) refuse(from, leadsOut);
    if (!isLink && !isInside(from, root_) && !readableByAnyone(from, info)) {
      refuse(from, "it lies outside " + root_ + " and not everyone may read it");
    }
    Identity identity{info.st_dev, info.st_ino};
    if (S_ISDIR(info.st_mode)) {
      if (std::find(above_.begin(), above_.end(), identity) != above_.end()) {
        throw base::Exception(base::FailureKind::File,
                              "Cannot copy " + from + ": a link leads back to a folder above it");
      }
      if (auto first = copied_.find(identity); first != copied_.end()) {
        link(linkText(parentOf(relative), first->second), relative);
        return;
      }
      // Walked at its real path: a path through one link after another would soon be more
      // than the system resolves (40 links), and the rest of the tree would seem dangling.
      folder(resolvedOrAsIs(from), relative);
    } else if (isLink && copied_.count(identity) != 0) {
      link(linkText(parentOf(relative), copied_[identity]), relative);
      listed(relative);
    } else {
      if (isLink) copied_[identity] = relative;
      if (destination_) copyFile(from, to(relative));
      listed(relative);
    }
  }

  // Where in the copy a link leads, when what it leads to is an item of the copy there anyway:
  // the place its own text names, where that is the same item (so that a link to a link stays
  // one, and a folder of links to a folder beside it keeps them as they are), else the item's
  // own place; for an absolute link, only to a file (a folder the link leads to is copied at
  // the link's place, once). Nothing for a link that leads out of the copy.
  std::optional<std::string> placeInCopy(const std::string& folder, const fs::path& target,
                                         const std::string& resolved) const {
    if (target.is_relative()) {
      std::string named = (fs::path(folder) / target).lexically_normal().string();
      while (!named.empty() && named.back() == '/') named.pop_back();
      if (!named.empty() && named != "." && named != ".." && !named.starts_with("../") &&
          resolvedOrAsIs(root_ + "/" + named) == resolved) {
        return named;
      }
    }
    if (!isInside(resolved, root_)) return std::nullopt;
    if (!target.is_relative() && fileStatus(resolved).kind != FileKind::RegularFile) {
      return std::nullopt;
    }
    return resolved.substr(root_.size() + 1);
  }

  void listed(const std::string& relative) {
    if (listed_) listed_->push_back({source_ + "/" + relative, relative});
  }

  std::string source_;  // as given: the files' paths through it are listed
  std::string root_;
  std::optional<std::string> destination_;
  LinksOut linksOut_;
  bool intoExisting_;
  std::vector<CopiedFile>* listed_;
  std::map<Identity, std::string> copied_;  // where in the copy each item went first
  std::vector<Identity> above_;             // the folders on the way down
};

}  // namespace

void checkCopyable(const std::string& source, LinksOut linksOut) {
  struct stat info = examine(source);
  if (S_ISDIR(info.st_mode)) {
    TreeWalk(source, std::nullopt, linksOut).folder(resolvedOrAsIs(source), "");
  }
}

void copyTree(const std::string& source, const std::string& destination, LinksOut linksOut) {
  std::string real = resolvedOrAsIs(source);
  TreeWalk(source, std::nullopt, linksOut).folder(real, "");
  TreeWalk(source, destination, linksOut).folder(real, "");
}

void copyFolderContents(const std::string& source, const std::string& destination) {
  std::string real = resolvedOrAsIs(source);
  TreeWalk(source, std::nullopt, LinksOut::FollowedToWhatAnyoneMayRead).folder(real, "");
  TreeWalk(source, destination, LinksOut::FollowedToWhatAnyoneMayRead, true).folder(real, "");
}

std::vector<CopiedFile> filesOfCopy(const std::string& source) {
  std::vector<CopiedFile> files;
  TreeWalk(source, std::nullopt, LinksOut::FollowedToWhatAnyoneMayRead, false, &files)
      .folder(resolvedOrAsIs(source), "");
  return files;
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

void setTreeTimes(const std::string& root, std::int64_t seconds) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  auto set = [&](const std::string& path) {
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      fail("Cannot set the time of", path, errno);
    }
  };
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    set(it->path().string());
  }
  if (error) fail("Cannot list", root, error);
  set(root);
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
      throw base::Exception(base::FailureKind::File,
                            destination + " already exists (--force replaces it)");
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
