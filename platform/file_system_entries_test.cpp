// What the runtime search asks of files: the kind and identity of an entry, its resolved path,
// and the first bytes of a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/file_system.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FileSystemEntriesTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_ + "/folder");
    std::ofstream(root_ + "/file") << "0123456789";
    ::mkfifo((root_ + "/pipe").c_str(), 0644);
    // A link stores its target as written, and a relative target is looked up from the link's own
    // folder, so these lead to places inside root_ whatever the current directory is.
    fs::create_directory_symlink("folder", root_ + "/to-folder");
    fs::create_symlink("missing", root_ + "/dangling");
    fs::create_symlink("loop", root_ + "/loop");
  }
  test_support::TempFolder folder_{"launcher-entries"};
  const std::string root_ = folder_.path();
};

TEST_F(FileSystemEntriesTest, KindFollowsLinks) {
  // A link counts as what it leads to. Paths that cannot be followed to an end count as missing:
  // loop points to itself, and file/below treats a regular file as a folder.
  struct Case {
    const char* name;
    EntryKind kind;
  } cases[] = {{"folder", EntryKind::Folder},    {"file", EntryKind::RegularFile},
               {"pipe", EntryKind::Other},       {"to-folder", EntryKind::Folder},
               {"dangling", EntryKind::Missing}, {"loop", EntryKind::Missing},
               {"missing", EntryKind::Missing},  {"file/below", EntryKind::Missing}};
  for (const Case& c : cases) EXPECT_EQ(entryStatus(root_ + "/" + c.name).kind, c.kind) << c.name;
}

TEST_F(FileSystemEntriesTest, LinksToTheSameFolderShareItsIdentity) {
  EntryStatus folder = entryStatus(root_ + "/folder");
  EntryStatus linked = entryStatus(root_ + "/to-folder");
  EXPECT_EQ(folder.device, linked.device);
  EXPECT_EQ(folder.inode, linked.inode);
  // An inode number identifies a file only within one device, which is why the device is compared
  // above as well.
  EXPECT_NE(folder.inode, entryStatus(root_ + "/file").inode);
}

TEST_F(FileSystemEntriesTest, ResolvedPathFollowsEveryLinkOrIsAbsent) {
  // The temporary folder's own path may pass through a link, so the expected path is built on its
  // resolved form.
  std::string root = *resolvedPath(root_);
  EXPECT_EQ(resolvedPath(root_ + "/to-folder/../file"), root + "/file");
  EXPECT_EQ(resolvedPath(root_ + "/dangling"), std::nullopt);
  EXPECT_EQ(resolvedPath(root_ + "/loop"), std::nullopt);
}

TEST_F(FileSystemEntriesTest, ResolvedPathIsWhatRealpathGives) {
  // Relative paths too, from a folder of the tree.
  fs::path before = fs::current_path();
  fs::current_path(root_ + "/folder");
  // Realpath sets the expected answer for each path, failures included: the empty path, a regular
  // file with a trailing slash, and a missing folder followed by "..".
  for (std::string path : {root_ + "/to-folder", root_ + "/to-folder/", root_ + "/./file",
                           root_ + "/file/", root_ + "/pipe", std::string("../to-folder/.."),
                           std::string("."), std::string(""), root_ + "/missing/.."}) {
    char buffer[PATH_MAX];
    const char* real = ::realpath(path.c_str(), buffer);
    EXPECT_EQ(resolvedPath(path), real ? std::optional<std::string>(real) : std::nullopt) << path;
  }
  fs::current_path(before);
}

TEST_F(FileSystemEntriesTest, PrefixOfARegularFileOnly) {
  EXPECT_EQ(readFilePrefix(root_ + "/file", 4), "0123");
  EXPECT_EQ(readFilePrefix(root_ + "/file", 100), "0123456789");
  // A limit of zero gives an empty string, which is distinct from the absent result of an
  // unreadable path.
  EXPECT_EQ(readFilePrefix(root_ + "/file", 0), "");
  // Nothing ever writes to this pipe, so a blocking open would hang the test here instead of
  // failing it.
  EXPECT_EQ(readFilePrefix(root_ + "/pipe", 4), std::nullopt);
  EXPECT_EQ(readFilePrefix(root_ + "/folder", 4), std::nullopt);
  EXPECT_EQ(readFilePrefix(root_ + "/missing", 4), std::nullopt);
}

}  // namespace
}  // namespace platform
