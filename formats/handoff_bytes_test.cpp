#include "formats/handoff_bytes.h"

#include <gtest/gtest.h>

namespace formats {
namespace {

PropertyList dictionaryWith(const std::string& key, const std::string& text) {
  PropertyList value;
  value.string = text;
  PropertyList dictionary;
  dictionary.kind = PropertyList::Kind::Dictionary;
  dictionary.dictionary.push_back({key, value});
  return dictionary;
}

TEST(HandoffBytesTest, SettingsAndPlanComeBackOnlyForTheirOwnBundle) {
  std::optional<std::string> bytes =
      handoffBytes("/apps/Example.app", dictionaryWith("CFBundleName", "Example"),
                   dictionaryWith("runtime", "/jdk/lib/libjli.so"));
  ASSERT_TRUE(bytes);
  std::optional<Handoff> taken = readHandoff(*bytes, "/apps/Example.app");
  ASSERT_TRUE(taken);
  ASSERT_NE(taken->settings.find("CFBundleName"), nullptr);
  EXPECT_EQ(taken->settings.find("CFBundleName")->string, "Example");
  ASSERT_NE(taken->plan.find("runtime"), nullptr);
  EXPECT_EQ(taken->plan.find("runtime")->string, "/jdk/lib/libjli.so");

  EXPECT_FALSE(readHandoff(*bytes, "/apps/Other.app")) << "another bundle's settings";
  EXPECT_FALSE(readHandoff(*bytes, "/apps/Example.ap"));
  for (std::string_view other : {std::string_view("settings"), std::string_view(),
                                 std::string_view(*bytes).substr(0, bytes->size() - 1)}) {
    EXPECT_FALSE(readHandoff(other, "/apps/Example.app")) << other.size();
  }
  // The bytes of the first version, and a plan that is no dictionary, are refused whole.
  std::string older = *bytes;
  older.replace(older.find(" 2\n"), 3, " 1\n");
  EXPECT_FALSE(readHandoff(older, "/apps/Example.app"));
  PropertyList text;
  text.string = "plan";
  bytes = handoffBytes("/apps/Example.app", dictionaryWith("CFBundleName", "Example"), text);
  ASSERT_TRUE(bytes);
  EXPECT_FALSE(readHandoff(*bytes, "/apps/Example.app"));
}

}  // namespace
}  // namespace formats
