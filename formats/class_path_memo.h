#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The start-up cache's memo of the class path's jars: what a launch needs of each (whether it
/// could be read, and its manifest's Class-Path), under its path and what `java` itself would
/// notice of a change (device, inode, size, modification and change time), so that a later
/// launch of an unchanged jar only looks at its status. A file of the launcher's own: a magic
/// line, then the entries, numbers in the machine's own byte order.
namespace formats {

struct JarIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;

  bool operator==(const JarIdentity&) const = default;
};

struct MemoEntry {
  std::string path;
  JarIdentity identity;
  /// How reading the jar went, as the reader's own number (platform/jar_manifest.h).
  std::uint8_t outcome = 0;
  std::optional<std::string> classPath;  // the manifest's Class-Path, when it has one

  bool operator==(const MemoEntry&) const = default;
};

std::string encodeMemo(const std::vector<MemoEntry>& entries);

/// The entries of such bytes; absent for bytes that are not a memo in full (another magic, cut
/// short, followed by more). Read in time linear in the size.
std::optional<std::vector<MemoEntry>> decodeMemo(std::string_view bytes);

/// The launcher's memo of what it made of a file (a bundle's Info.plist, a runtime's virtual
/// machine library): the file's path and identity (as a jar's above), what was made of it as a
/// property list, packed (formats/packed_property_list.h), and a digest of all of it, so that a
/// launch finds it again without reading the file, and a memo cut short or garbled is none.
struct FileMemo {
  std::string path;
  JarIdentity identity;
  std::string packedValue;

  bool operator==(const FileMemo&) const = default;
};

std::string encodeFileMemo(const FileMemo& memo);

/// The memo of such bytes; absent for bytes that are not one in full, or whose digest differs.
std::optional<FileMemo> decodeFileMemo(std::string_view bytes);

}  // namespace formats
