/*
 * Covers the two ways to the built-in English text: a key that the bundle's tables lack, and a
 * bundle text whose conversions are not exactly one %d. A small bundle on disk serves the first, a
 * table of texts the second.
 */
#include "launch/failure_messages.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_system.h"
#include "tests/support/test_support.h"

namespace launch {
namespace {

TEST(FailureMessageTest, KeyNoTableHasGivesBuiltInText) {
  test_support::TempFolder folder{"failure-messages"};
  const std::string bundle_ = folder.path() + "/App.app";
  std::string table = bundle_ + "/Contents/Resources/en.lproj";
  ASSERT_TRUE(platform::createDirectory(table));
  // The table exists but lacks the keys asked for below, so here it is the key that is missing and
  // not the file.
  std::ofstream(table + "/Localizable.strings") << "\"other\" = \"x\";";
  test_support::EnvironmentGuard environment;
  // Unset so that the language of the machine running the test has no say in the tables tried.
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    environment.set(variable, std::nullopt);
  }
  EXPECT_EQ(failureMessage(bundle_, "en", "JRExLoadFullError"),
            "This application needs Java %d or later, which could not be found.");
  EXPECT_EQ(failureMessage(bundle_ + "/missing", std::nullopt, "JavaDirectoryNotFound"),
            "The application's Contents/Java folder is missing or cannot be read.");
  EXPECT_EQ(failureMessage(bundle_, std::nullopt, "NoSuchKey"), "NoSuchKey");
}

TEST(FormatWithMajorVersionTest, UsesTheTextOnlyWithExactlyOneIntConversion) {
  // What JRExLoadFullError gives for 17; a row that expects it has had its own text turned down.
  const std::string builtIn = "This application needs Java 17 or later, which could not be found.";
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"Need Java %d", "Need Java 17"},
      {"%d%%", "17%"},
      {"100%% sure: %d", "100% sure: 17"},
      {"%@", builtIn},
      {"%s", builtIn},
      {"%d %d", builtIn},
      {"%5d", builtIn},
      {"%-d", builtIn},
      {"%ld", builtIn},
      {"no conversion", builtIn},
      {"%%", builtIn},
      {"Java %d %", builtIn},
      {"", builtIn},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatWithMajorVersion(c.text, "JRExLoadFullError", 17), c.expected) << c.text;
  }
  EXPECT_EQ(formatWithMajorVersion("%s", "JDKxLoadFullError", 11),
            "This application needs a Java Development Kit of version 11 or later, which could "
            "not be found.");
  // JRELoadError's text has no %d, so the 11 does not appear.
  EXPECT_EQ(formatWithMajorVersion("%s", "JRELoadError", 11),
            "Unable to load a Java runtime for this application.");
}

}  // namespace
}  // namespace launch
