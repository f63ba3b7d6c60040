#include "launch/file_memo.h"

#include "base/digest.h"
#include "base/strings.h"
#include "formats/packed_property_list.h"
#include "platform/file_writing.h"
#include "platform/user_folders.h"

namespace launch {
namespace {

// A memo larger than the largest file read, packed, is no memo of ours.
constexpr std::size_t kMostMemoBytes = 4 * platform::kFileSizeLimit;

// Whether a file whose status changed at `changed` may still change within the same tick of the
// clock that stamps change times, unseen by a later look at its status: a few milliseconds on
// the file systems that keep nanoseconds, two seconds on those that keep whole seconds.
bool mayChangeUnseen(const base::Date& changed, const base::Date& now) {
  std::int64_t settled = changed.nanoseconds != 0 ? 50'000'000 : 2'000'000'000;
  std::int64_t since =
      (now.seconds - changed.seconds) * 1'000'000'000 + (now.nanoseconds - changed.nanoseconds);
  return since < settled;
}

}  // namespace

formats::JarIdentity identityOf(const platform::FileStatus& status) {
  return {status.device,
          status.inode,
          status.size,
          status.modified.seconds,
          status.modified.nanoseconds,
          status.changed.seconds,
          status.changed.nanoseconds};
}

FileMemo::FileMemo(std::string_view kind, std::string path, platform::FileStatus status)
    : path_(std::move(path)),
      status_(status),
      memoFile_(base::concatenated({platform::cachesFolder(), "/bundle-launcher/", kind, "/",
                                    base::digestHex(path_), ".memo"})) {}

std::optional<formats::PropertyList> FileMemo::remembered() const {
  if (!status_.isRegularFile()) return std::nullopt;
  std::optional<std::string> bytes = platform::readFilePrefix(memoFile_, kMostMemoBytes);
  std::optional<formats::FileMemo> memo = bytes ? formats::decodeFileMemo(*bytes) : std::nullopt;
  if (!memo || memo->path != path_ || memo->identity != identityOf(status_)) return std::nullopt;
  return formats::unpackPropertyList(memo->packedValue);
}

void FileMemo::remember(const formats::PropertyList& value) const {
  if (!status_.isRegularFile() || mayChangeUnseen(status_.changed, platform::currentDate())) return;
  formats::JarIdentity identity = identityOf(status_);
  if (identityOf(platform::fileStatus(path_)) != identity) return;
  if (!platform::createPrivateDirectory(base::folderOf(memoFile_))) return;
  formats::FileMemo memo{path_, identity, formats::packPropertyList(value)};
  platform::replaceFileWithContents(memoFile_, formats::encodeFileMemo(memo), 0600, false);
}

}  // namespace launch
