#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/log.h"

/// Files and folders, as the launch uses them. Results are plain values; none of these raise.
namespace platform {

/// The names of a folder's entries without "." and "..", in the order the system gives them;
/// the failure gives the system's reason when the folder cannot be listed.
base::Result<std::vector<std::string>> contentsOfDirectory(const std::string& path);

/// The path exists and the process may read it.
bool isReadableFile(const std::string& path);

/// Whether anything, a dangling link included, is at the path.
bool itemExists(const std::string& path);

/// What is at a path, links followed: its kind, and for something there its size and
/// modification time, and what no copy keeps: which file it is (device and inode: two paths with
/// the same lead to the same file or folder) and when it last changed in any way (its status
/// change time, which the kernel sets and no program can set back).
enum class FileKind { Missing, Folder, RegularFile, Other };
struct FileStatus {
  FileKind kind = FileKind::Missing;
  std::uint64_t size = 0;
  base::Date modified;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  base::Date changed;

  bool exists() const { return kind != FileKind::Missing; }
  bool isFolder() const { return kind == FileKind::Folder; }
  bool isRegularFile() const { return kind == FileKind::RegularFile; }
};
/// Missing when nothing is there (a dangling link, a loop of links) or it cannot be examined.
FileStatus fileStatus(const std::string& path);

/// The time now, as the system keeps file times.
base::Date currentDate();

/// Whether the path is a folder itself, not a link to one.
bool isDirectoryNotLink(const std::string& path);

/// Makes the folder with its missing parents, like `mkdir -p`. Returns whether it is there.
bool createDirectory(const std::string& path);

/// Makes the folder and its missing parents for the user alone (mode 0700), as the XDG base
/// folders are made; a folder already there is left as it is. Returns whether it is there.
bool createPrivateDirectory(const std::string& path);

/// The modification time, or absent when the item cannot be examined.
std::optional<base::Date> modificationDate(const std::string& path);

/// Removes the item (a folder with its contents). Returns whether something was removed.
bool removeItem(const std::string& path);

/// Copies a file into a new file in the folder of `destination` that has no name until it is
/// whole (O_TMPFILE; a named temporary beside it where the file system has no such files),
/// gives it the source's modification time and puts it at `destination` in one step, so that
/// a reader only ever sees a whole file and a copy cut short leaves nothing. Returns whether an
/// earlier file at `destination` was replaced, or absent when the copy failed (the destination
/// is then left as it was).
std::optional<bool> replaceFileWithCopy(const std::string& source, const std::string& destination);

/// The process's current directory, or absent when it cannot be told.
std::optional<std::string> currentDirectory();

/// Changes the process's working directory. Returns whether it changed.
bool changeDirectory(const std::string& path);

/// The largest file that `readFile` reads whole: the settings files the launch reads are a few
/// KiB, and libplist's work on a dictionary grows with the square of its entries.
constexpr std::size_t kFileSizeLimit = std::size_t{1} << 20;

/// Reads a whole regular file; the failure (of the kind File) says why when it cannot be read, or
/// when it holds more than `limit` bytes, which is checked before reading and while reading (a
/// file can grow, and some never end).
base::Result<std::string> readFile(const std::string& path, std::size_t limit = kFileSizeLimit);

/// At most the first `limit` bytes of a regular file (a named pipe or a device is refused
/// without waiting); absent when it cannot be read.
std::optional<std::string> readFilePrefix(const std::string& path, std::size_t limit);

/// The digest (base/digest.h) of a regular file's bytes and their count, read in pieces; absent
/// when it cannot be read.
struct FileDigest {
  std::string hex;
  std::uint64_t size = 0;
};
std::optional<FileDigest> fileDigest(const std::string& path);

/// The absolute path with every link and "." or ".." resolved; absent when a part is missing,
/// cannot be examined, or the links loop.
std::optional<std::string> resolvedPath(const std::string& path);

/// Whether the path is a folder that this process may make files in.
bool isWritableFolder(const std::string& path);

/// Makes an empty file that did not exist before (never replacing one). Returns whether it did.
bool createEmptyFile(const std::string& path);

/// An exclusive lock (flock) on the file at `path`, made when missing: the open descriptor, which
/// is closed on exec, so that a program the process starts never holds the lock. Absent at once,
/// without waiting, when another process holds it, or when the file cannot be made. The lock
/// lasts until `unlockFile` or the end of the process, however the process ends.
std::optional<int> lockFile(const std::string& path);

/// Releases a lock of `lockFile`; with `remove`, its file is removed first, so that a process
/// that takes the lock afterwards holds it on a file that is no longer there and takes the
/// lock again on the new one.
void unlockFile(int lock, const std::string& path, bool remove);

/// A new anonymous file in memory, closed on exec, or -1. A program of this process reaches it
/// as /proc/self/fd/<descriptor>.
int createMemoryFile(const char* name);

/// Renames a file within its file system, replacing what the new name held; the change is
/// atomic, so a reader sees either the old file or the new one. Returns whether it was renamed.
bool renameFile(const std::string& from, const std::string& to);

/// The files that the runtime search and the start-up cache's key look at, so that tests can hand
/// them another tree.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual base::Result<std::vector<std::string>> contentsOfDirectory(
      const std::string& path) const {
    return platform::contentsOfDirectory(path);
  }
  virtual FileStatus fileStatus(const std::string& path) const {
    return platform::fileStatus(path);
  }
  virtual bool isReadableFile(const std::string& path) const {
    return platform::isReadableFile(path);
  }
  FileKind fileKind(const std::string& path) const { return fileStatus(path).kind; }
  virtual std::optional<std::string> resolvedPath(const std::string& path) const {
    return platform::resolvedPath(path);
  }
  virtual std::optional<std::string> readFilePrefix(const std::string& path,
                                                    std::size_t limit) const {
    return platform::readFilePrefix(path, limit);
  }
};

}  // namespace platform
