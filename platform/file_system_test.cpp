/*
 * Runs the platform's file operations against a real temporary folder and checks both what they
 * return and what they leave on disk. The fixture gives each test its own folder, so names such as
 * App.jar can recur without tests affecting one another. Set-up mostly goes through the standard
 * library or direct system calls, so that an operation is seldom judged by its own work. Failures
 * are checked by the system's error text or by an empty result, and ASSERT comes before a result's
 * value or failure is used, since it ends the test there.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"

namespace platform {
namespace {

class FileSystemTest : public testing::Test {
 protected:
  // Overwrites a file already there, and needs its parent folder to exist, because a stream
  // creates no folders.
  std::string write(const std::string& name, const std::string& text) {
    std::string path = root_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // Must stay declared before root_, which is initialised from it: members are built in order of
  // declaration.
  test_support::TempFolder folder_{"launcher-fs"};
  const std::string root_ = folder_.path();
};

TEST_F(FileSystemTest, ListsEntriesWithoutDotsAndIsAbsentForNonFolders) {
  write("a.jar", "");
  std::filesystem::create_directory(root_ + "/Classes");
  auto names = contentsOfDirectory(root_);
  ASSERT_TRUE(names);
  // A folder is listed in no promised order, so the names are sorted first; by byte value the
  // capital C comes before the small a.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"Classes", "a.jar"}));
  base::Result<std::vector<std::string>> file = contentsOfDirectory(root_ + "/a.jar");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.failure().reason, "Not a directory");
  base::Result<std::vector<std::string>> missing = contentsOfDirectory(root_ + "/missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.failure().reason, "No such file or directory");
}

TEST_F(FileSystemTest, ListsALargeFolderWholeInTheSystemsOrder) {
  // Names long enough that the listing takes several reads from the kernel.
  for (int i = 0; i < 600; ++i) write(std::to_string(i) + std::string(80, 'n') + ".jar", "");
  // Left unsorted, unlike the test above, so the comparison covers order as well as content;
  // nothing may change the folder between the two listings.
  std::vector<std::string> expected;
  for (const auto& entry : std::filesystem::directory_iterator(root_)) {
    expected.push_back(entry.path().filename());
  }
  // Without this count, two empty lists would compare equal, since a failed listing becomes an
  // empty one below.
  EXPECT_EQ(expected.size(), 600u);
  EXPECT_EQ(contentsOfDirectory(root_).value_or({}), expected);
}

TEST_F(FileSystemTest, ReplaceFileWithCopyKeepsTheModificationTimeAndReportsReplacement) {
  std::string source = write("source.jar", "new contents");
  // The first entry is the access time and the second the modification time; they differ so that
  // mixing them up would fail the date check below.
  const timespec times[2] = {{1000, 0}, {1234567, 890}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  std::string destination = root_ + "/cache/App.jar";
  ASSERT_TRUE(createDirectory(root_ + "/cache"));

  // The result has three states: false for a copy where nothing stood before, true for one that
  // replaced a file, and nullopt for a failure, which does not compare equal to false.
  EXPECT_EQ(replaceFileWithCopy(source, destination), false);
  write("cache/App.jar", "old");
  EXPECT_EQ(replaceFileWithCopy(source, destination), true);
  EXPECT_EQ(readFile(destination).value_or(""), "new contents");
  EXPECT_EQ(modificationDate(destination), (base::Date{1234567, 890}));
  // Nothing is left beside the copy.
  EXPECT_EQ(contentsOfDirectory(root_ + "/cache")->size(), 1u);
}

TEST_F(FileSystemTest, FailedCopyLeavesTheDestinationAsItWas) {
  std::string destination = write("App.jar", "old");
  EXPECT_EQ(replaceFileWithCopy(root_ + "/missing.jar", destination), std::nullopt);
  std::filesystem::create_directory(root_ + "/folder.jar");
  EXPECT_EQ(replaceFileWithCopy(root_ + "/folder.jar", destination), std::nullopt);
  // Here the existing file is the source, so the last check also shows that a failed copy leaves
  // its source intact.
  EXPECT_EQ(replaceFileWithCopy(destination, root_ + "/no/such/folder/App.jar"), std::nullopt);
  EXPECT_EQ(readFile(destination).value_or(""), "old");
}

TEST_F(FileSystemTest, ReadFileNamesTheSystemError) {
  base::Result<std::string> folder = readFile(root_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.failure().reason, "Is a directory");
  EXPECT_EQ(folder.failure().kind, base::FailureKind::File);
  std::filesystem::create_symlink(root_ + "/nowhere", root_ + "/dangling");
  base::Result<std::string> dangling = readFile(root_ + "/dangling");
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.failure().reason, "No such file or directory");
  // itemExists looks at the link itself while fileStatus follows it, so a dangling link exists for
  // one and not for the other.
  EXPECT_TRUE(itemExists(root_ + "/dangling"));
  EXPECT_FALSE(fileStatus(root_ + "/dangling").exists());
}

// A file read whole is bounded before reading (an 8 GiB sparse file) and while reading (a
// system file that reports no size and never ends).
TEST_F(FileSystemTest, ReadFileRefusesFilesPastItsLimit) {
  std::string sparse = write("sparse", "");
  ASSERT_EQ(::truncate(sparse.c_str(), 8LL << 30), 0);
  std::filesystem::create_symlink("/proc/self/pagemap", root_ + "/endless");
  // Exactly as long as the limit, which is still accepted: only a longer file is refused.
  std::string atLimit = write("at-limit", std::string(kFileSizeLimit, 'x'));
  for (const std::string& path : {sparse, root_ + "/endless"}) {
    base::Result<std::string> read = readFile(path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.failure().reason, "the file is larger than 1 MiB") << path;
  }
  EXPECT_EQ(readFile(atLimit).value_or("").size(), kFileSizeLimit);
  base::Result<std::string> overLimit = readFile(atLimit, 100);
  ASSERT_FALSE(overLimit);
  EXPECT_EQ(overLimit.failure().reason, "the file is larger than 100 bytes");

  // The start of a file, however large.
  EXPECT_EQ(readFilePrefix(sparse, 10), std::string(10, '\0'));
  EXPECT_EQ(readFilePrefix(atLimit, 3), "xxx");
  // A folder gives nullopt, which stays distinct from the empty string of an empty prefix.
  EXPECT_EQ(readFilePrefix(root_, 3), std::nullopt);
}

// The copy has no name until it is whole: a copy cut short leaves nothing in the folder.
TEST_F(FileSystemTest, CopyHasNoNameWhileItIsMade) {
  std::string source = write("source.jar", "contents");
  ASSERT_TRUE(createDirectory(root_ + "/cache"));
  std::string destination = root_ + "/cache/App.jar";
  // A destination folder that cannot be written takes no copy, and keeps nothing.
  ASSERT_EQ(::chmod((root_ + "/cache").c_str(), 0500), 0);
  // Root passes over permission bits, so the refusal can be expected only of other users. Mode
  // 0500 still allows listing, which the emptiness check needs.
  if (::geteuid() != 0) {
    EXPECT_EQ(replaceFileWithCopy(source, destination), std::nullopt);
    EXPECT_TRUE(contentsOfDirectory(root_ + "/cache")->empty());
  }
  ASSERT_EQ(::chmod((root_ + "/cache").c_str(), 0700), 0);
  EXPECT_EQ(replaceFileWithCopy(source, destination), false);
  EXPECT_EQ(replaceFileWithCopy(source, destination), true);
  EXPECT_EQ(*contentsOfDirectory(root_ + "/cache"), std::vector<std::string>{"App.jar"});
  EXPECT_EQ(readFile(destination).value_or(""), "contents");
}

TEST_F(FileSystemTest, CreateDirectoryMakesParentsAndFailsOverAFile) {
  EXPECT_TRUE(createDirectory(root_ + "/a/b/c"));
  EXPECT_TRUE(fileStatus(root_ + "/a/b/c").isFolder());
  write("file", "");
  EXPECT_FALSE(createDirectory(root_ + "/file/sub"));
  EXPECT_TRUE(removeItem(root_ + "/a"));
  EXPECT_FALSE(fileStatus(root_ + "/a").exists());
}

TEST_F(FileSystemTest, RemoveItemRemovesLinksNeverWhatTheyLeadTo) {
  ASSERT_TRUE(createDirectory(root_ + "/kept/inner"));
  write("kept/inner/file", "x");
  ASSERT_TRUE(createDirectory(root_ + "/gone/sub"));
  write("gone/sub/file", "y");
  // One link lies inside the removed tree and the next is removed directly; following either would
  // delete the file under kept.
  std::filesystem::create_symlink(root_ + "/kept", root_ + "/gone/sub/link");
  std::filesystem::create_symlink(root_ + "/kept", root_ + "/link");
  EXPECT_TRUE(removeItem(root_ + "/gone"));
  EXPECT_TRUE(removeItem(root_ + "/link"));
  EXPECT_FALSE(itemExists(root_ + "/gone"));
  EXPECT_FALSE(itemExists(root_ + "/link"));
  EXPECT_EQ(readFile(root_ + "/kept/inner/file").value_or(""), "x");
  EXPECT_FALSE(removeItem(root_ + "/missing"));
}

// The lock is the open file: another holder is refused at once, a program the process starts
// never inherits it, and a lock whose file was removed does not count.
TEST_F(FileSystemTest, LockIsHeldByOneAndClosedOnExec) {
  std::string path = root_ + "/key.lock";
  std::optional<int> first = lockFile(path);
  ASSERT_TRUE(first);
  EXPECT_NE(::fcntl(*first, F_GETFD) & FD_CLOEXEC, 0);
  // Refused although the same process holds the lock: a lock owned by the process, not by the open
  // file, would be granted again here.
  EXPECT_FALSE(lockFile(path));
  // With true the lock file is removed on release, so the next lockFile has to create it anew;
  // with false, further down, it stays.
  unlockFile(*first, path, true);
  EXPECT_FALSE(itemExists(path));
  std::optional<int> again = lockFile(path);
  ASSERT_TRUE(again);
  unlockFile(*again, path, false);
  EXPECT_TRUE(itemExists(path));
  EXPECT_FALSE(lockFile(root_ + "/missing/key.lock"));
}

}  // namespace
}  // namespace platform
