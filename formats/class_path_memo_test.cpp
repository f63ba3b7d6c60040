/*
 * Round trips for both kinds of memo, followed by damaged bytes that must decode to nothing: every
 * shorter length, an extra byte, an impossible count, flipped bits and the wrong kind of memo.
 */
#include "formats/class_path_memo.h"

#include <gtest/gtest.h>

namespace formats {
namespace {

TEST(ClassPathMemoTest, EntriesComeBackWholeAndOnlyWhole) {
  // Covers a line break inside a path, a time before 1970, and an absent beside an empty
  // Class-Path.
  std::vector<MemoEntry> entries = {
      {"/app/Contents/Java/a.jar", {1, 2, 300, 1700000000, 5, 1700000001, 6}, 0, "lib/b.jar c.jar"},
      {"/app/Contents/Java/b\nc.jar", {1, 3, 0, -1, 0, 0, 999999999}, 2, std::nullopt},
      {"", {}, 1, ""},
  };
  std::string bytes = encodeMemo(entries);
  EXPECT_EQ(decodeMemo(bytes), entries);
  EXPECT_EQ(decodeMemo(encodeMemo({})), std::vector<MemoEntry>{});
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(decodeMemo(std::string_view(bytes).substr(0, size))) << size;
  }
  EXPECT_FALSE(decodeMemo(bytes + "x")) << "more bytes after the entries";
  std::string huge = encodeMemo({});
  // With no entries, the count is the last eight bytes. Changing the final one makes it nonzero in
  // either byte order, while no bytes for entries follow.
  huge[huge.size() - 1] = '\x7f';
  EXPECT_FALSE(decodeMemo(huge)) << "a count beyond what the bytes hold";
}

TEST(ClassPathMemoTest, AFileMemoComesBackOnlyWholeAndUnchanged) {
  // The explicit length 12 keeps the zero byte and what follows it.
  FileMemo memo{"/app/Contents/Info.plist",
                {1, 2, 300, 1700000000, 5, 1700000001, 6},
                std::string("packed\0value", 12)};
  std::string bytes = encodeFileMemo(memo);
  EXPECT_EQ(decodeFileMemo(bytes), memo);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(decodeFileMemo(std::string_view(bytes).substr(0, size))) << size;
  }
  EXPECT_FALSE(decodeFileMemo(bytes + "x")) << "more bytes after the value";
  // Any byte changed after the magic line (the digest's, the path's, the identity's, the
  // value's) makes it none.
  for (std::size_t at = bytes.find('\n') + 1; at < bytes.size(); ++at) {
    std::string changed = bytes;
    // Flipping one bit always gives a different byte.
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_FALSE(decodeFileMemo(changed)) << at;
  }
  EXPECT_FALSE(decodeFileMemo(encodeMemo({}))) << "a jar memo";
}

}  // namespace
}  // namespace formats
