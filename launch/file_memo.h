#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/class_path_memo.h"
#include "formats/property_list.h"
#include "platform/file_system.h"

namespace launch {

/// What the memos keep of a file's status to know it again: device, inode, size, modification
/// and change time.
formats::JarIdentity identityOf(const platform::FileStatus& status);

/// What a launch made of a file that later launches would make again of the same file (a
/// bundle's Info.plist, a runtime's virtual machine library), remembered in the user's caches
/// folder (`bundle-launcher/<kind>/`, one memo a file, named after the file's path) under the
/// file's identity: its path, device, inode, size, modification and change time. A memo is only
/// ever taken for the very file it was made of; one that is missing, damaged or of another file
/// is as none, and one that cannot be written is left out. Never fatal, never logged.
class FileMemo {
 public:
  /// The memo of the file at `path` among the memos of `kind`; `status` is the file's own, taken
  /// before the file is read.
  FileMemo(std::string_view kind, std::string path, platform::FileStatus status);

  /// What the memo holds for the file, when it was made of the file as it is now.
  std::optional<formats::PropertyList> remembered() const;

  /// Remembers `value` for the file, when the file has not changed since its status was taken
  /// and cannot change unseen any more (its change time lies far enough in the past for the
  /// clock that stamps it).
  void remember(const formats::PropertyList& value) const;

 private:
  std::string path_;
  platform::FileStatus status_;
  std::string memoFile_;
};

}  // namespace launch
