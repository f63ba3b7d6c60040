#include "platform/file_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/exception.h"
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
  } catch (const base::Exception& error) {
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
  EXPECT_THROW(makeFolderBeside(path("missing/App.app")), base::Exception);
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
  // An absolute link to a file inside is no second copy of it either.
  EXPECT_EQ(fs::read_symlink(path("copy/lib/absolute")), "real");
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

// Links to what the copy holds anyway stay relative links, as short as they can be, and each
// file is copied once: a Debian program staged as links to its folders (a maven repository of
// links into a Java folder, versions that link to each other) keeps its links as they are, and
// a link that would climb up only to come down the same way again is never made.
TEST_F(FileTreeTest, LinksToWhatTheCopyHoldsStayShortRelativeLinks) {
  fs::permissions(root_, static_cast<fs::perms>(0755));
  write("share/java/util-1.0.jar", "util");
  fs::create_symlink("util-1.0.jar", path("share/java/util.jar"));
  write("share/maven/util/debian/plain.jar", "plain");
  fs::create_symlink("../../../java/util.jar", path("share/maven/util/debian/util.jar"));
  // Within the folder that stays outside (share/other is not staged), both lead to one file.
  write("share/other/lib.jar", "lib");
  fs::create_symlink(path("share/other/lib.jar"), path("share/maven/util/debian/lib.jar"));
  fs::create_directories(path("share/maven/util/1.0"));
  fs::create_symlink("../debian/lib.jar", path("share/maven/util/1.0/lib-1.0.jar"));
  write("share/other/twice.jar", "twice");
  fs::create_symlink(path("share/other/twice.jar"), path("share/maven/util/1.0/a.jar"));
  fs::create_symlink(path("share/other/twice.jar"), path("share/maven/util/1.0/b.jar"));
  write("source/app/main.jar", "main");
  fs::create_symlink(path("share/java"), path("source/java"));
  fs::create_symlink(path("share/maven"), path("source/maven"));
  fs::create_symlink("./app/../app/main.jar", path("source/app-main.jar"));
  fs::create_symlink(path("source/app/main.jar"), path("source/app/again.jar"));

  copyTree(path("source"), path("copy"));
  const struct {
    const char* link;
    const char* text;
  } links[] = {
      {"java/util.jar", "util-1.0.jar"},
      {"maven/util/debian/util.jar", "../../../java/util.jar"},
      {"maven/util/1.0/lib-1.0.jar", "../debian/lib.jar"},
      {"app-main.jar", "app/main.jar"},
      {"app/again.jar", "main.jar"},
  };
  for (const auto& row : links) {
    std::string link = path(std::string("copy/") + row.link);
    EXPECT_TRUE(fs::is_symlink(link)) << row.link;
    EXPECT_EQ(fs::read_symlink(link).string(), row.text) << row.link;
  }
  EXPECT_FALSE(fs::is_symlink(path("copy/java/util-1.0.jar")));
  EXPECT_FALSE(fs::is_symlink(path("copy/maven/util/debian/lib.jar")));
  // The file outside reached twice: copied once, the second link leads to the first copy.
  EXPECT_NE(fs::is_symlink(path("copy/maven/util/1.0/a.jar")),
            fs::is_symlink(path("copy/maven/util/1.0/b.jar")));
  for (const char* name : {"a.jar", "b.jar"}) {
    std::string copied = path(std::string("copy/maven/util/1.0/") + name);
    EXPECT_EQ(read(std::string("copy/maven/util/1.0/") + name), "twice");
    if (fs::is_symlink(copied)) {
      EXPECT_EQ(fs::read_symlink(copied).string().find('/'), std::string::npos) << name;
    }
  }
  EXPECT_EQ(read("copy/maven/util/debian/util.jar"), "util");

  // What the copy holds, each file by its path through the folder and its place in the copy.
  std::vector<std::string> listed;
  for (const CopiedFile& file : filesOfCopy(path("source"))) {
    EXPECT_EQ(file.source, path("source/" + file.inCopy));
    listed.push_back(file.inCopy);
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "app-main.jar", "app/again.jar", "app/main.jar", "java/util-1.0.jar",
                        "java/util.jar", "maven/util/1.0/a.jar", "maven/util/1.0/b.jar",
                        "maven/util/1.0/lib-1.0.jar", "maven/util/debian/lib.jar",
                        "maven/util/debian/plain.jar", "maven/util/debian/util.jar"}));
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
    } catch (const base::Exception& error) {
      EXPECT_EQ(error.reason(), "Cannot copy " + path(std::string("source/") + c.link) +
                                    ": the link leads out of " + path("source") + " (to " +
                                    c.target + ")");
    }
    EXPECT_FALSE(fs::exists(path("copy")));
    EXPECT_THROW(checkCopyable(path("source"), LinksOut::Refused), base::Exception);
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
  EXPECT_THROW(checkCopyable(path("source")), base::Exception);
  try {
    copyFile(path("source/sparse"), path("copy"));
    ADD_FAILURE() << "copied";
  } catch (const base::Exception& error) {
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
  } catch (const base::Exception& error) {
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
  EXPECT_THROW(copyTree(path("source"), path("copy")), base::Exception);
}

TEST_F(FileTreeTest, FailuresNameThePath) {
  write("exists", "x");
  try {
    writeNewFile(path("exists"), "y");
    ADD_FAILURE() << "overwrote a file";
  } catch (const base::Exception& error) {
    EXPECT_EQ(error.reason(), "Cannot write " + path("exists") + ": File exists");
  }
  try {
    copyFile(path("missing"), path("copy"));
    ADD_FAILURE() << "copied a missing file";
  } catch (const base::Exception& error) {
    EXPECT_EQ(error.reason(), "Cannot read " + path("missing") + ": No such file or directory");
  }
}

}  // namespace
}  // namespace platform
