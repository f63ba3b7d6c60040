#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

/// Writing files so that a reader only ever sees a whole one.
namespace platform {

/// Writes `contents` to a temporary file beside `destination` (made with mkstemp, given the
/// mode `mode`), flushes it to the disk unless `durable` is false (a file whose reader checks it
/// and can do without it) and renames it over `destination`. The failure gives the system's
/// reason; the destination is then left as it was and no temporary file stays behind.
base::Result<void> replaceFileWithContents(const std::string& destination,
                                           std::string_view contents, unsigned mode = 0644,
                                           bool durable = true);

/// The path a file is written at when `path` may be a link (a dotfile kept elsewhere): the link's
/// target, followed through further links (relative ones from the link's folder), or `path`
/// itself when it is no link. The target need not exist.
std::string linkedFilePath(const std::string& path);

/// An exclusive lock on a folder (flock on the folder itself, so that no lock file is left),
/// held while the value lives. Writers that each take it around their read, change and
/// replace of a file in that folder never lose one another's change.
class FolderLock {
 public:
  explicit FolderLock(int fd) : fd_(fd) {}
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

 private:
  int fd_;
};

/// Takes the folder's lock, waiting at most `seconds` for another holder; the failure says why
/// when the folder cannot be opened or stays locked.
base::Result<FolderLock> lockFolder(const std::string& folder, int seconds);

}  // namespace platform
