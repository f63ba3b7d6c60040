#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

class FileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/launcher-fs-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = root_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  std::string root_;
};

TEST_F(FileSystemTest, ListsEntriesWithoutDotsAndIsAbsentForNonFolders) {
  write("a.jar", "");
  std::filesystem::create_directory(root_ + "/Classes");
  auto names = contentsOfDirectory(root_);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"Classes", "a.jar"}));
  EXPECT_FALSE(contentsOfDirectory(root_ + "/a.jar"));
  EXPECT_FALSE(contentsOfDirectory(root_ + "/missing"));
}

TEST_F(FileSystemTest, ReplaceFileWithCopyKeepsTheModificationTimeAndReportsReplacement) {
  std::string source = write("source.jar", "new contents");
  const timespec times[2] = {{1000, 0}, {1234567, 890}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  std::string destination = root_ + "/cache/App.jar";
  ASSERT_TRUE(createDirectory(root_ + "/cache"));

  EXPECT_EQ(replaceFileWithCopy(source, destination), false);
  write("cache/App.jar", "old");
  EXPECT_EQ(replaceFileWithCopy(source, destination), true);
  EXPECT_EQ(readFile(destination), "new contents");
  EXPECT_EQ(modificationDate(destination), (Date{1234567, 890}));
  // Nothing is left beside the copy.
  EXPECT_EQ(contentsOfDirectory(root_ + "/cache")->size(), 1u);
}

TEST_F(FileSystemTest, FailedCopyLeavesTheDestinationAsItWas) {
  std::string destination = write("App.jar", "old");
  EXPECT_EQ(replaceFileWithCopy(root_ + "/missing.jar", destination), std::nullopt);
  std::filesystem::create_directory(root_ + "/folder.jar");
  EXPECT_EQ(replaceFileWithCopy(root_ + "/folder.jar", destination), std::nullopt);
  EXPECT_EQ(replaceFileWithCopy(destination, root_ + "/no/such/folder/App.jar"), std::nullopt);
  EXPECT_EQ(readFile(destination), "old");
}

TEST_F(FileSystemTest, ReadFileNamesTheSystemError) {
  std::string error;
  EXPECT_FALSE(readFile(root_, &error));
  EXPECT_EQ(error, "Is a directory");
  std::filesystem::create_symlink(root_ + "/nowhere", root_ + "/dangling");
  EXPECT_FALSE(readFile(root_ + "/dangling", &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_TRUE(itemExists(root_ + "/dangling"));
  EXPECT_FALSE(fileKind(root_ + "/dangling").exists);
}

TEST_F(FileSystemTest, CreateDirectoryMakesParentsAndFailsOverAFile) {
  EXPECT_TRUE(createDirectory(root_ + "/a/b/c"));
  EXPECT_TRUE(fileKind(root_ + "/a/b/c").isDirectory);
  write("file", "");
  EXPECT_FALSE(createDirectory(root_ + "/file/sub"));
  EXPECT_TRUE(removeItem(root_ + "/a"));
  EXPECT_FALSE(fileKind(root_ + "/a").exists);
}

TEST_F(FileSystemTest, RemoveItemRemovesLinksNeverWhatTheyLeadTo) {
  ASSERT_TRUE(createDirectory(root_ + "/kept/inner"));
  write("kept/inner/file", "x");
  ASSERT_TRUE(createDirectory(root_ + "/gone/sub"));
  write("gone/sub/file", "y");
  std::filesystem::create_symlink(root_ + "/kept", root_ + "/gone/sub/link");
  std::filesystem::create_symlink(root_ + "/kept", root_ + "/link");
  EXPECT_TRUE(removeItem(root_ + "/gone"));
  EXPECT_TRUE(removeItem(root_ + "/link"));
  EXPECT_FALSE(itemExists(root_ + "/gone"));
  EXPECT_FALSE(itemExists(root_ + "/link"));
  EXPECT_EQ(readFile(root_ + "/kept/inner/file"), "x");
  EXPECT_FALSE(removeItem(root_ + "/missing"));
}

}  // namespace
}  // namespace platform
