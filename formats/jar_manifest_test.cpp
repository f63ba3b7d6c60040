#include "formats/jar_manifest.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "platform/jar_manifest.h"

namespace formats {
namespace {

// A jar made with libzip itself, with the entries given.
void writeJar(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

class JarManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/jar-manifest-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(JarManifestTest, ReadsTheManifestByItsExactName) {
  std::string jar = folder_ + "/a.jar";
  writeJar(jar, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nClass-Path: b.jar\r\n"},
                 {"a/A.class", "x"}});
  platform::JarManifestRead read = platform::readJarManifest(jar);
  ASSERT_EQ(read.outcome, platform::JarManifestRead::Outcome::Read);
  EXPECT_EQ(manifestMainAttribute(read.text, "Class-Path"), "b.jar");

  // The java launcher takes no other spelling, and neither does any reader here.
  std::string lower = folder_ + "/lower.jar";
  writeJar(lower, {{"meta-inf/manifest.mf", "Main-Class: a.A\r\n"}, {"a/A.class", "x"}});
  EXPECT_EQ(platform::readJarManifest(lower).outcome,
            platform::JarManifestRead::Outcome::NoManifest);

  std::string bare = folder_ + "/bare.jar";
  writeJar(bare, {{"a/A.class", "x"}});
  EXPECT_EQ(platform::readJarManifest(bare).outcome,
            platform::JarManifestRead::Outcome::NoManifest);

  std::ofstream(folder_ + "/not.jar") << "not a zip file";
  EXPECT_EQ(platform::readJarManifest(folder_ + "/not.jar").outcome,
            platform::JarManifestRead::Outcome::NotReadable);
  EXPECT_EQ(platform::readJarManifest(folder_ + "/missing.jar").outcome,
            platform::JarManifestRead::Outcome::NotReadable);
}

TEST(ManifestAttributeTest, MainSectionWithContinuationLines) {
  const std::string manifest =
      "Manifest-Version: 1.0\nclass-path: lib/a.jar lib/\n b.jar\n  c.jar\nMain-Class: x.Y\n\n"
      "Name: other\nClass-Path: ignored.jar\n";
  EXPECT_EQ(manifestMainAttribute(manifest, "Class-Path"), "lib/a.jar lib/b.jar c.jar");
  EXPECT_EQ(manifestMainAttribute(manifest, "Main-Class"), "x.Y");
  EXPECT_EQ(manifestMainAttribute(manifest, "Name"), std::nullopt);
  EXPECT_EQ(manifestMainAttribute("Class-Path:a.jar\r", "Class-Path"), "a.jar");
  EXPECT_EQ(manifestMainAttribute("Class-Paths: a.jar\n", "Class-Path"), std::nullopt);
  EXPECT_EQ(manifestMainAttribute("", "Class-Path"), std::nullopt);
}

// Only the main section's attribute goes, with its continuation lines; line ends stay as they were.
TEST(ManifestAttributeTest, DroppingOneKeepsEverythingElse) {
  const std::string manifest =
      "Manifest-Version: 1.0\r\nclass-path: a.jar\r\n b.jar\r\nMain-Class: x.Y\r\n\r\n"
      "Name: other\r\nClass-Path: kept.jar\r\n";
  EXPECT_EQ(withoutManifestMainAttribute(manifest, "Class-Path"),
            "Manifest-Version: 1.0\r\nMain-Class: x.Y\r\n\r\nName: other\r\nClass-Path: "
            "kept.jar\r\n");
  EXPECT_EQ(withoutManifestMainAttribute("Class-Paths: a\n", "Class-Path"), "Class-Paths: a\n");
  EXPECT_EQ(withoutManifestMainAttribute("Class-Path: a", "Class-Path"), "");
}

}  // namespace
}  // namespace formats
