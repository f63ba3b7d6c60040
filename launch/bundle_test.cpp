/*
 * Checks how a Bundle reads its Info.plist, working on an App.app folder made afresh for each
 * test. Tests that need a file write it before they open the Bundle by path and ask it for
 * settings. A missing file counts as no settings, an unusable one as an error that names it, and a
 * setting of the wrong kind as absent, with a line in the log.
 */
#include "launch/bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"

namespace launch {
namespace {

class BundleTest : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(path_ + "/Contents"); }
  void writeInfo(const std::string& bytes) {
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before a
    // Bundle reads it. Opening truncates, which lets a loop write case after case.
    std::ofstream(path_ + "/Contents/Info.plist") << bytes;
  }
  void writeDictionary(const std::string& body) {
    writeInfo("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
              "</dict></plist>");
  }
  // Must stay above path_: members are initialised in the order of declaration, and path_ is built
  // from root_.path().
  test_support::TempFolder root_{"launcher-bundle"};
  const std::string path_ = root_.path() + "/App.app";
};

TEST_F(BundleTest, MissingInfoPlistIsAnEmptyDictionary) {
  Bundle bundle = Bundle::atPath(path_);
  EXPECT_FALSE(bundle.infoDictionaryError());
  EXPECT_TRUE(bundle.infoDictionary().dictionary.empty());
  EXPECT_EQ(bundle.builtInPlugInsPath(), path_ + "/Contents/PlugIns");
}

TEST_F(BundleTest, InfoPlistThatCannotBeUsedNamesTheFileAndTheReason) {
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"malformed", [&] { writeInfo("<plist><dict><key>a</key>"); }, "Cannot parse "},
      {"not a dictionary", [&] { writeInfo("<plist><array/></plist>"); }, "Cannot use "},
      {"a folder", [&] { std::filesystem::create_directory(path_ + "/Contents/Info.plist"); },
       "Cannot read "},
      {"a dangling link",
       [&] { std::filesystem::create_symlink("/nowhere", path_ + "/Contents/Info.plist"); },
       "Cannot read "},
  };
  for (const Case& c : cases) {
    // Each case leaves a file, a folder or a link at the same path, which would get in the way of
    // the next one.
    std::filesystem::remove_all(path_ + "/Contents/Info.plist");
    c.make();
    std::optional<std::string> error = Bundle::atPath(path_).infoDictionaryError();
    ASSERT_TRUE(error) << c.name;
    // With a start position of 0, rfind can match only at the front, so 0u means that the message
    // begins with the reason and the file's path.
    EXPECT_EQ(error->rfind(std::string(c.reason) + path_ + "/Contents/Info.plist: ", 0), 0u)
        << c.name << ": " << *error;
  }
}

TEST_F(BundleTest, SettingsOfTheWrongKindAreAbsentAndLogged) {
  writeDictionary(
      "<key>CFBundleName</key><integer>3</integer>"
      "<key>JVMOptions</key><array><string>-Da</string><integer>1</integer></array>"
      "<key>JVMArguments</key><string>x</string>"
      "<key>JVMDefaultOptions</key><dict><key>heap</key><string>-Xmx1g</string>"
      "<key>bad</key><true/></dict>");
  Bundle bundle = Bundle::atPath(path_);
  // Capture begins after the Bundle is opened, so the messages looked for below come from the
  // reads themselves.
  testing::internal::CaptureStderr();
  EXPECT_EQ(bundle.stringSetting("CFBundleName"), std::nullopt);
  // The array survives without its integer entry, whereas a setting that is wrong as a whole, such
  // as CFBundleName, is absent.
  EXPECT_EQ(bundle.stringArraySetting("JVMOptions"), std::vector<std::string>{"-Da"});
  EXPECT_EQ(bundle.stringArraySetting("JVMArguments"), std::nullopt);
  auto defaults = bundle.stringDictionarySetting("JVMDefaultOptions");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->size(), 1u);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Info.plist key CFBundleName is not a string; it is ignored"),
            std::string::npos);
  EXPECT_NE(log.find("Info.plist key JVMOptions holds an entry that is not a string; the entry is "
                     "skipped"),
            std::string::npos);
  EXPECT_NE(log.find("Info.plist key JVMArguments is not an array of strings; it is ignored"),
            std::string::npos);
}

TEST_F(BundleTest, BooleansReadAsBoolValueReadsThem) {
  struct Case {
    const char* value;
    bool expected;
  } cases[] = {
      {"<true/>", true},
      {"<false/>", false},
      {"<integer>2</integer>", true},
      {"<integer>0</integer>", false},
      {"<real>0.5</real>", true},
      {"<string>YES</string>", true},
      {"<string>yes</string>", true},
      {"<string>true</string>", true},
      {"<string> 007</string>", true},
      {"<string>-1</string>", true},
      {"<string>0</string>", false},
      {"<string>NO</string>", false},
      {"<string></string>", false},
      {"<array/>", false},
  };
  for (const Case& c : cases) {
    writeDictionary(std::string("<key>IgnorePSN</key>") + c.value);
    EXPECT_EQ(Bundle::atPath(path_).boolSetting("IgnorePSN"), c.expected) << c.value;
  }
  // The last case's file is still there and holds only IgnorePSN, so this key is missing and reads
  // as false.
  EXPECT_FALSE(Bundle::atPath(path_).boolSetting("Absent"));
}

TEST_F(BundleTest, DictionariesKeepTheOrderOfTheFile) {
  // The keys z, a, m are not in sorted order, so a reader that kept them in a sorted map would
  // give a, m, z and fail here.
  writeDictionary(
      "<key>JVMDefaultOptions</key><dict><key>z</key><string>1</string>"
      "<key>a</key><string>2</string><key>m</key><string>3</string></dict>");
  auto entries = Bundle::atPath(path_).stringDictionarySetting("JVMDefaultOptions");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].first, "z");
  EXPECT_EQ((*entries)[1].first, "a");
  EXPECT_EQ((*entries)[2].first, "m");
}

}  // namespace
}  // namespace launch
