#include "launch/info_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace launch {
namespace {

std::string sourceFile(const std::string& name) {
  std::ifstream file(std::string(LAUNCHER_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The text from the line `heading` to the next heading of the same mark.
std::string section(const std::string& text, const std::string& heading, const std::string& next) {
  std::size_t start = text.find("\n" + heading + "\n");
  if (start == std::string::npos) return {};
  std::size_t end = text.find("\n" + next, start + heading.size() + 2);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(InfoKeys, EachKeyIsNamedOnceAndFoundByItsName) {
  std::set<std::string> names;
  for (const InfoKey& key : infoKeys()) {
    EXPECT_TRUE(names.insert(key.name).second) << key.name;
    ASSERT_TRUE(findInfoKey(key.name)) << key.name;
    EXPECT_EQ(findInfoKey(key.name)->kind, key.kind) << key.name;
  }
  EXPECT_EQ(std::string(keys::JVMStartupCache), "JVMStartupCache");
  EXPECT_EQ(findInfoKey("JVMStartupCache")->kind, KeyKind::Boolean);
  EXPECT_FALSE(findInfoKey("jvmstartupcache"));
  EXPECT_FALSE(findInfoKey(""));
}

// The key table of docs/keys.md has one row per key, naming its kind, and no row for a key the
// launcher does not know; the man page lists each key with its kind.
TEST(InfoKeys, EveryKeyIsDocumentedWithItsKind) {
  std::string table = section(sourceFile("docs/keys.md"), "## Info.plist keys", "## ");
  std::string manual = section(sourceFile("man/bundle-launcher.1"), ".SH INFO.PLIST KEYS", ".SH ");
  ASSERT_FALSE(table.empty());
  ASSERT_FALSE(manual.empty());
  std::set<std::string> documented;
  std::regex row(R"(\n\| `([A-Za-z]+)` \| ([a-z ]+) \|)");
  for (auto match = std::sregex_iterator(table.begin(), table.end(), row);
       match != std::sregex_iterator(); ++match) {
    std::string name = (*match)[1];
    EXPECT_TRUE(documented.insert(name).second) << name << " has two rows in docs/keys.md";
    std::optional<InfoKey> key = findInfoKey(name);
    ASSERT_TRUE(key) << "docs/keys.md documents " << name << ", which the key table lacks";
    EXPECT_EQ((*match)[2].str(), kindDescription(key->kind)) << name;
  }
  for (const InfoKey& key : infoKeys()) {
    EXPECT_TRUE(documented.count(key.name))
        << key.name << " is missing from the key table of docs/keys.md";
    std::string entry =
        ".BR " + std::string(key.name) + " \" (" + std::string(kindDescription(key.kind)) + ")\"";
    EXPECT_NE(manual.find("\n" + entry + "\n"), std::string::npos)
        << key.name << " is missing from the man page: " << entry;
  }
}

}  // namespace
}  // namespace launch
