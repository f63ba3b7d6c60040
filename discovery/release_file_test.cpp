#include "discovery/release_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/fake_runtime_system.h"

namespace discovery {
namespace {

using testing::FakeRuntimeSystem;

TEST(ReleaseFileTest, ReadsEveryKeyValueLine) {
  struct Case {
    const char* name;
    std::string text;
    ReleaseEntries expected;
  } cases[] = {
      {"real",
       "IMPLEMENTOR=\"Debian\"\nJAVA_RUNTIME_VERSION=\"17.0.15+6-Debian-1deb12u1\"\n"
       "JAVA_VERSION=\"17.0.15\"\nMODULES=\"java.base java.logging\"\n",
       {{"IMPLEMENTOR", "Debian"},
        {"JAVA_RUNTIME_VERSION", "17.0.15+6-Debian-1deb12u1"},
        {"JAVA_VERSION", "17.0.15"},
        {"MODULES", "java.base java.logging"}}},
      {"empty", "", {}},
      {"line breaks of another system",
       "JAVA_VERSION=\"1.8.0_402\"\r\nOS_ARCH=\"amd64\"",
       {{"JAVA_VERSION", "1.8.0_402"}, {"OS_ARCH", "amd64"}}},
      {"empty value and text after the quote", "A=\"\"\nB=\"b\" # note\n", {{"A", ""}, {"B", "b"}}},
      {"unterminated quote", "JAVA_VERSION=\"17.0.1\nNEXT=\"n\"\n", {{"NEXT", "n"}}},
      {"garbled", "\x01\xff=\"x\"\n=\"y\"\nno equals\nKEY=unquoted\n KEY=\"blank\"\n", {}},
      {"duplicates kept in order", "V=\"1\"\nV=\"2\"\n", {{"V", "1"}, {"V", "2"}}},
      {"nul inside", std::string("V=\"a\0b\"\n", 8), {{"V", std::string("a\0b", 3)}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseReleaseFile(c.text), c.expected) << c.name;
}

TEST(ReleaseFileTest, ValueOfTheFirstEntry) {
  ReleaseEntries entries = {{"A", "1"}, {"JAVA_VERSION", "21"}, {"JAVA_VERSION", "22"}};
  EXPECT_EQ(releaseValue(entries, "JAVA_VERSION"), "21");
  EXPECT_EQ(releaseValue(entries, "MISSING"), std::nullopt);
}

TEST(ReleaseFileTest, OnlyTheFirst64KiBOfARegularFileAreRead) {
  FakeRuntimeSystem tree;
  const platform::FileSystem& files = tree.system().files;
  tree.writeFile("/jdk/release", "JAVA_VERSION=\"21.0.2\"\n");
  EXPECT_EQ(readReleaseFile(files, "/jdk"), (ReleaseEntries{{"JAVA_VERSION", "21.0.2"}}));

  std::string padding(kReleaseFileLimit, '#');
  tree.writeFile("/late/release", padding + "\nJAVA_VERSION=\"21\"\n");
  EXPECT_EQ(readReleaseFile(files, "/late"), ReleaseEntries{});
  tree.writeFile("/cut/release", "JAVA_VERSION=\"21\"\n" + padding + "\nLATE=\"x\"\n");
  EXPECT_EQ(readReleaseFile(files, "/cut"), (ReleaseEntries{{"JAVA_VERSION", "21"}}));
  tree.writeFile("/empty/release", "");
  EXPECT_EQ(readReleaseFile(files, "/empty"), ReleaseEntries{});

  EXPECT_EQ(readReleaseFile(files, "/missing"), std::nullopt);
  tree.makeFolder("/folder/release");
  EXPECT_EQ(readReleaseFile(files, "/folder"), std::nullopt);
  tree.makeFolder("/pipe");
  ASSERT_EQ(::mkfifo(tree.at("/pipe/release").c_str(), 0644), 0);
  EXPECT_EQ(readReleaseFile(files, "/pipe"), std::nullopt);
}

}  // namespace
}  // namespace discovery
