/*
 * Turns two kinds of memo into bytes and back: a list of jar entries, and a single file's memo
 * guarded by a digest. The put functions append to a string, and the take functions consume from
 * the front of a view, so each decoder must take fields in exactly the order its encoder put them.
 * A decoder yields a value only if every field is there and no byte is left over.
 */
#include "formats/class_path_memo.h"

#include <cstring>

#include "base/digest.h"

namespace formats {
namespace {

// The two lines differ, so neither decoder accepts the other's bytes.
constexpr std::string_view kMagic = "bundle-launcher jar memo 1\n";
constexpr std::string_view kFileMagic = "bundle-launcher file memo 1\n";

// Writes as many bytes as the type has, so callers cast sizes to a fixed width first.
template <class Number>
void put(std::string& bytes, Number number) {
  bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
}

// The length goes first, so a text may hold line breaks or zero bytes: "a.jar" takes 4 + 5 bytes.
void putText(std::string& bytes, std::string_view text) {
  put(bytes, static_cast<std::uint32_t>(text.size()));
  bytes.append(text);
}

template <class Number>
bool take(std::string_view& bytes, Number& number) {
  if (bytes.size() < sizeof number) return false;
  // Copied rather than read in place, since a number may start at any offset, aligned or not.
  std::memcpy(&number, bytes.data(), sizeof number);
  bytes.remove_prefix(sizeof number);
  return true;
}

bool takeText(std::string_view& bytes, std::string& text) {
  std::uint32_t length = 0;
  // The length is compared with what is left before anything is copied.
  if (!take(bytes, length) || bytes.size() < length) return false;
  text.assign(bytes.data(), length);
  bytes.remove_prefix(length);
  return true;
}

// Field by field, 7 * 8 = 56 bytes; takeIdentity has to keep the same order.
void putIdentity(std::string& bytes, const JarIdentity& id) {
  put(bytes, id.device);
  put(bytes, id.inode);
  put(bytes, id.size);
  put(bytes, id.modifiedSeconds);
  put(bytes, id.modifiedNanoseconds);
  put(bytes, id.changedSeconds);
  put(bytes, id.changedNanoseconds);
}

bool takeIdentity(std::string_view& bytes, JarIdentity& id) {
  return take(bytes, id.device) && take(bytes, id.inode) && take(bytes, id.size) &&
         take(bytes, id.modifiedSeconds) && take(bytes, id.modifiedNanoseconds) &&
         take(bytes, id.changedSeconds) && take(bytes, id.changedNanoseconds);
}

}  // namespace

std::string encodeMemo(const std::vector<MemoEntry>& entries) {
  std::string bytes(kMagic);
  put(bytes, static_cast<std::uint64_t>(entries.size()));
  for (const MemoEntry& entry : entries) {
    putText(bytes, entry.path);
    putIdentity(bytes, entry.identity);
    put(bytes, entry.outcome);
    // This byte keeps an absent Class-Path apart from an empty one.
    put(bytes, static_cast<std::uint8_t>(entry.classPath.has_value()));
    if (entry.classPath) putText(bytes, *entry.classPath);
  }
  return bytes;
}

std::optional<std::vector<MemoEntry>> decodeMemo(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  bytes.remove_prefix(kMagic.size());
  std::uint64_t count = 0;
  if (!take(bytes, count)) return std::nullopt;
  std::vector<MemoEntry> entries;
  // Each entry takes at least its fixed part: a count beyond what the bytes can hold is no memo.
  constexpr std::size_t kLeast = 4 + 7 * 8 + 2;
  // kLeast is 62, so 100 remaining bytes allow a count of 1 at most. The check stands before
  // reserve, which would otherwise ask for whatever memory a garbled count names.
  if (count > bytes.size() / kLeast) return std::nullopt;
  entries.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t at = 0; at < count; ++at) {
    MemoEntry entry;
    std::uint8_t hasClassPath = 0;
    bool read = takeText(bytes, entry.path) && takeIdentity(bytes, entry.identity) &&
                take(bytes, entry.outcome) && take(bytes, hasClassPath) && hasClassPath <= 1;
    if (read && hasClassPath == 1) read = takeText(bytes, entry.classPath.emplace());
    if (!read) return std::nullopt;
    entries.push_back(std::move(entry));
  }
  if (!bytes.empty()) return std::nullopt;
  return entries;
}

std::string encodeFileMemo(const FileMemo& memo) {
  std::string body;
  putText(body, memo.path);
  putIdentity(body, memo.identity);
  putText(body, memo.packedValue);
  std::string bytes(kFileMagic);
  bytes.append(base::digestHex(body)).append(body);
  return bytes;
}

std::optional<FileMemo> decodeFileMemo(std::string_view bytes) {
  if (!bytes.starts_with(kFileMagic)) return std::nullopt;
  bytes.remove_prefix(kFileMagic.size());
  // Has to equal the length of what digestHex returns, or no memo would ever match.
  constexpr std::size_t kDigestDigits = 32;
  if (bytes.size() < kDigestDigits) return std::nullopt;
  std::string_view digest = bytes.substr(0, kDigestDigits);
  bytes.remove_prefix(kDigestDigits);
  // Compared before any field is read; the digest covers everything behind it, so added bytes show
  // up here as well.
  if (base::digestHex(bytes) != digest) return std::nullopt;
  FileMemo memo;
  if (!takeText(bytes, memo.path) || !takeIdentity(bytes, memo.identity) ||
      !takeText(bytes, memo.packedValue) || !bytes.empty()) {
    return std::nullopt;
  }
  return memo;
}

}  // namespace formats
