#include "formats/handed_settings.h"

#include <gtest/gtest.h>

namespace formats {
namespace {

PropertyList settings() {
  PropertyList name;
  name.string = "Example";
  PropertyList info;
  info.kind = PropertyList::Kind::Dictionary;
  info.dictionary.push_back({"CFBundleName", name});
  return info;
}

TEST(HandedSettingsBytesTest, SettingsComeBackOnlyForTheirOwnBundle) {
  std::optional<std::string> bytes = handedSettingsBytes("/apps/Example.app", settings());
  ASSERT_TRUE(bytes);
  std::optional<PropertyList> taken = handedSettings(*bytes, "/apps/Example.app");
  ASSERT_TRUE(taken);
  ASSERT_NE(taken->find("CFBundleName"), nullptr);
  EXPECT_EQ(taken->find("CFBundleName")->string, "Example");

  EXPECT_FALSE(handedSettings(*bytes, "/apps/Other.app")) << "another bundle's settings";
  EXPECT_FALSE(handedSettings(*bytes, "/apps/Example.ap"));
  for (std::string_view other : {std::string_view("settings"), std::string_view(),
                                 std::string_view(*bytes).substr(0, bytes->size() - 1)}) {
    EXPECT_FALSE(handedSettings(other, "/apps/Example.app")) << other.size();
  }
}

}  // namespace
}  // namespace formats
