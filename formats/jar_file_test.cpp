#include "formats/jar_file.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/support/test_support.h"

namespace formats {
namespace {

class JarFileTest : public testing::Test {
 protected:
  std::string jar(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string path = root_ + "/test.jar";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : entries) {
      void* copy = content.empty() ? nullptr : std::malloc(content.size());
      if (copy != nullptr) std::memcpy(copy, content.data(), content.size());
      zip_file_add(archive, name.c_str(), zip_source_buffer(archive, copy, content.size(), 1), 0);
    }
    zip_close(archive);
    return path;
  }
  test_support::TempFolder folder_{"launcher-jar"};
  const std::string root_ = folder_.path();
};

TEST_F(JarFileTest, MainClassFromTheManifestsMainSection) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Manifest-Version: 1.0\r\nMain-Class: a.b.Main\r\n\r\n", "a.b.Main"},
      {"Manifest-Version: 1.0\nMain-Class: com.example.very.long.packa\n ge.Main\n",
       "com.example.very.long.package.Main"},
      {"Manifest-Version: 1.0\n\nName: x/\nMain-Class: not.This\n", std::nullopt},
      {"Main-Class-Path: a\nMain-Class:   spaced.Main  \n", "spaced.Main"},
      {"Manifest-Version: 1.0\n", std::nullopt},
  };
  for (const auto& [manifest, mainClass] : cases) {
    auto read = readJarFile(jar({{"META-INF/MANIFEST.MF", manifest}}));
    ASSERT_TRUE(read) << read.failure().reason;
    EXPECT_EQ(read->manifestAttribute("Main-Class"), mainClass) << manifest;
  }
  auto bare = readJarFile(jar({{"a/B.class", "x"}}));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->manifest);
  EXPECT_FALSE(bare->manifestAttribute("Main-Class"));
}

TEST_F(JarFileTest, HoldsClassAlsoInAVersionFolder) {
  auto read = readJarFile(jar({{"a/b/Main.class", "x"},
                               {"META-INF/versions/17/c/Only.class", "x"},
                               {"META-INF/versions/17/", ""}}));
  ASSERT_TRUE(read) << read.failure().reason;
  EXPECT_TRUE(read->holdsClass("a.b.Main"));
  EXPECT_TRUE(read->holdsClass("c.Only"));
  EXPECT_FALSE(read->holdsClass("a.b"));
  EXPECT_FALSE(read->holdsClass("b.Main"));
}

TEST_F(JarFileTest, NotAZipSaysWhy) {
  std::ofstream(root_ + "/text.jar") << "plain text";
  for (const auto& [name, reason] :
       {std::pair{"/text.jar", "Not a zip archive"}, std::pair{"/missing.jar", "No such file"}}) {
    base::Result<JarFile> read = readJarFile(root_ + name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.failure().reason, reason) << name;
  }
}

}  // namespace
}  // namespace formats
