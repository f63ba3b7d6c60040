#include "platform/file_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/exception.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FileTreeTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name)) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream file(path(name));
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  test_support::TempFolder folder_{"launcher-tree"};
  const std::string root_ = folder_.path();
};

TEST_F(FileTreeTest, MoveIntoPlaceRefusesAnExistingDestinationUnlessReplacing) {
  write("new/marker", "new");
  write("old/marker", "old");
  try {
    moveIntoPlace(path("new"), path("old"), false);
    ADD_FAILURE() << "moved over an existing folder";
  } catch (const Exception& error) {
    EXPECT_EQ(error.reason(), path("old") + " already exists (--force replaces it)");
  }
  EXPECT_EQ(read("old/marker"), "old");
  EXPECT_EQ(read("new/marker"), "new");

  moveIntoPlace(path("new"), path("old"), true);
  EXPECT_EQ(read("old/marker"), "new");
  EXPECT_FALSE(fs::exists(path("new")));

  write("fresh/marker", "fresh");
  moveIntoPlace(path("fresh"), path("placed"), false);
  EXPECT_EQ(read("placed/marker"), "fresh");
}

TEST_F(FileTreeTest, FolderBesideItsDestinationIsAnOrdinaryFolder) {
  std::string made = makeFolderBeside(path("App.app"));
  EXPECT_EQ(fs::path(made).parent_path(), root_);
  EXPECT_TRUE(fs::path(made).filename().string().starts_with(".App.app."));
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0777 & ~mask);
  EXPECT_THROW(makeFolderBeside(path("missing/App.app")), Exception);
}

TEST_F(FileTreeTest, CopiedTreeStandsOnItsOwn) {
  // Links out are followed to what anyone may read.
  fs::permissions(root_, static_cast<fs::perms>(0755));
  write("source/lib/real", "real");
  write("outside/file", "outside");
  write("outside/folder/inner", "inner");
  fs::create_symlink("real", path("source/lib/inside"));
  fs::create_symlink(path("source/lib/real"), path("source/lib/absolute"));
  fs::create_symlink(path("outside/file"), path("source/lib/file"));
  fs::create_symlink(path("outside/folder"), path("source/folder"));
  fs::create_symlink("../../outside/file", path("source/lib/relative-out"));
  fs::create_symlink("missing", path("source/dangling"));
  fs::permissions(path("source/lib/real"), fs::perms::owner_all);

  copyTree(path("source"), path("copy"));
  EXPECT_EQ(fs::read_symlink(path("copy/lib/inside")), "real");
  EXPECT_FALSE(fs::is_symlink(path("copy/lib/absolute")));
  // The file outside is copied once; the second link to it leads to that copy.
  std::string copy = fs::canonical(path("copy")).string();
  EXPECT_NE(fs::is_symlink(path("copy/lib/file")), fs::is_symlink(path("copy/lib/relative-out")));
  for (const char* copied : {"copy/lib/file", "copy/lib/relative-out"}) {
    EXPECT_TRUE(fs::canonical(path(copied)).string().starts_with(copy + "/")) << copied;
    EXPECT_EQ(read(copied), "outside") << copied;
  }
  EXPECT_EQ(read("copy/folder/inner"), "inner");
  EXPECT_FALSE(fs::is_symlink(path("copy/folder")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(path("copy/dangling"))));
  EXPECT_EQ(fs::status(path("copy/lib/real")).permissions() & fs::perms::all, fs::perms::owner_all);
}

// What lies outside the folder is never copied into it, whichever way a link leads there.
TEST_F(FileTreeTest, ALinkOutOfTheFolderIsRefusedByName) {
  write("outside/file", "outside");
  write("outside/folder/inner", "inner");
  struct Case {
    const char* link;
    std::string target;
  };
  const Case cases[] = {
      {"lib/absolute", path("outside/file")},
      {"lib/relative", "../../outside/file"},
      {"folder", path("outside/folder")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    fs::remove_all(path("source"));
    write("source/lib/real", "real");
    fs::create_symlink(c.target, path(std::string("source/") + c.link));
    try {
      copyTree(path("source"), path("copy"), LinksOut::Refused);
      ADD_FAILURE() << "copied";
    } catch (const Exception& error) {
      EXPECT_EQ(error.reason(), "Cannot copy " + path(std::string("source/") + c.link) +
                                    ": the link leads out of " + path("source") + " (to " +
                                    c.target + ")");
    }
    EXPECT_FALSE(fs::exists(path("copy")));
    EXPECT_THROW(checkCopyable(path("source"), LinksOut::Refused), Exception);
  }
}

// A sparse file would be written out whole: refused by the check and by the copy, unread.
TEST_F(FileTreeTest, ASparseFileIsRefused) {
  write("source/data", "data");
  int fd = ::open(path("source/sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
  ASSERT_EQ(::pwrite(fd, "x", 1, 4096), 1);
  ::close(fd);
  struct stat info {};
  ASSERT_EQ(::stat(path("source/sparse").c_str(), &info), 0);
  if (info.st_blocks * 512 >= info.st_size) GTEST_SKIP() << "the file system makes no holes";
  EXPECT_THROW(checkCopyable(path("source")), Exception);
  try {
    copyFile(path("source/sparse"), path("copy"));
    ADD_FAILURE() << "copied";
  } catch (const Exception& error) {
    EXPECT_EQ(error.reason(), "Cannot copy " + path("source/sparse") +
                                  ": a sparse file of 2048 MiB, of which 1 MiB are data: a copy "
                                  "would write out its holes");
  }
  EXPECT_FALSE(fs::exists(path("copy")));
  // A file with a small hole is an ordinary file.
  fd = ::open(path("source/small").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::pwrite(fd, "x", 1, 512 * 1024), 1);
  ::close(fd);
  copyFile(path("source/small"), path("small"));
  EXPECT_EQ(fs::file_size(path("small")), 512u * 1024 + 1);
}

// A folder that is copied may lead to the system's files, but never to a private one.
TEST_F(FileTreeTest, ALinkOutToWhatNotEveryoneMayReadIsRefused) {
  fs::permissions(root_, static_cast<fs::perms>(0755));
  write("source/lib/real", "real");
  write("outside/secret", "secret");
  fs::permissions(path("outside/secret"), static_cast<fs::perms>(0600));
  fs::create_symlink(path("outside/secret"), path("source/lib/secret"));
  try {
    copyTree(path("source"), path("copy"));
    ADD_FAILURE() << "copied";
  } catch (const Exception& error) {
    EXPECT_EQ(error.reason(), "Cannot copy " + path("source/lib/secret") +
                                  ": the link leads out of " + path("source") +
                                  " to what not everyone may read (to " + path("outside/secret") +
                                  ")");
  }
  EXPECT_FALSE(fs::exists(path("copy")));
}

TEST_F(FileTreeTest, ALinkBackUpIsRefusedRatherThanCopiedForever) {
  write("source/a/file", "x");
  fs::create_symlink(path("source"), path("source/a/up"));
  EXPECT_THROW(copyTree(path("source"), path("copy")), Exception);
}

TEST_F(FileTreeTest, FailuresNameThePath) {
  write("exists", "x");
  try {
    writeNewFile(path("exists"), "y");
    ADD_FAILURE() << "overwrote a file";
  } catch (const Exception& error) {
    EXPECT_EQ(error.reason(), "Cannot write " + path("exists") + ": File exists");
  }
  try {
    copyFile(path("missing"), path("copy"));
    ADD_FAILURE() << "copied a missing file";
  } catch (const Exception& error) {
    EXPECT_EQ(error.reason(), "Cannot read " + path("missing") + ": No such file or directory");
  }
}

}  // namespace
}  // namespace platform
