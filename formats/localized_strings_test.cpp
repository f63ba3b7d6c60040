/*
 * Writes string tables into a temporary bundle, sets the locale variables and compares what
 * localizedString returns with the expected text. The tests run lists of cases over one bundle, so
 * a case has to clear or overwrite what the case before it left. The language-order test removes
 * the bundle every time, while the format tests keep a good "en" table and rewrite only "fr".
 * There the text "fallback" shows that the lookup passed over "fr" and went on.
 */
#include "formats/localized_strings.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <array>
#include <fstream>
#include <map>
#include <string_view>

#include "platform/file_system.h"
#include "tests/support/test_support.h"

namespace formats {
namespace {

using namespace std::literals;

// setLocale pairs these names with its values by index, so both arrays have to keep the same
// order.
constexpr std::array<const char*, 4> kLocaleVariables = {"LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                                         "LANG"};

// Cases fill this by position. A null member stands for a variable that is not set, which is a
// different case from "", a variable set to nothing.
struct Locale {
  const char* language = nullptr;
  const char* lcAll = nullptr;
  const char* lcMessages = nullptr;
  const char* lang = nullptr;
};

/// Each test gets a bundle of its own and sets the locale variables it relies on; the
/// machine's own values are put back afterwards.
class LocalizedStringsTest : public ::testing::Test {
 protected:
  void SetUp() override { setLocale({}); }

  // Passes on all four variables at each call, null ones as nullopt, so no language set by an
  // earlier case stays in force.
  void setLocale(const Locale& locale) {
    const char* values[] = {locale.language, locale.lcAll, locale.lcMessages, locale.lang};
    for (std::size_t i = 0; i < kLocaleVariables.size(); ++i) {
      environment_.set(kLocaleVariables[i],
                       values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
    }
  }

  // Takes bytes with their length, so that NUL characters, UTF-16 and broken UTF-8 reach the disk
  // unchanged. An existing table is replaced whole: a short one keeps no tail of a longer one.
  void writeTable(const std::string& language, std::string_view bytes) {
    std::string folder = bundle_ + "/Contents/Resources/" + language + ".lproj";
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_TRUE(platform::createDirectory(folder));
    std::ofstream(folder + "/Localizable.strings", std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  test_support::TempFolder folder_{"localized-strings"};
  // Built from folder_, so it has to be declared after it: members are initialised in the order of
  // declaration.
  const std::string bundle_ = folder_.path() + "/App.app";
  test_support::EnvironmentGuard environment_;
};

/// The text as UTF-16 with a byte-order mark.
std::string utf16(std::u16string_view text, bool bigEndian) {
  // U+20AC becomes FE FF 20 AC in big-endian order and FF FE AC 20 in little-endian. Units are not
  // checked for pairing, which lets a test write half a surrogate pair.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

/// The key's text, or the key itself when no table has it.
std::string textOf(const std::string& bundle, const std::optional<std::string>& region,
                   const std::string& key) {
  return localizedString(bundle, region, key).value_or(key);
}

TEST_F(LocalizedStringsTest, LanguagesAreTriedInOrder) {
  struct Case {
    const char* name;
    Locale locale;
    std::optional<std::string> developmentRegion;
    // Language to table content. The language "sub/nl" creates the folder sub/nl.lproj, so the
    // "en" result of that case comes from the name being turned down, not from a missing folder.
    std::map<std::string, std::string> tables;
    std::string expected;
  } cases[] = {
      {"LANGUAGE beats LANG",
       {"fr:de", nullptr, nullptr, "de_DE.UTF-8"},
       std::nullopt,
       {{"fr", "\"k\" = \"fr\";"}, {"de", "\"k\" = \"de\";"}},
       "fr"},
      {"de_DE.UTF-8 falls back to de",
       {nullptr, nullptr, nullptr, "de_DE.UTF-8"},
       std::nullopt,
       {{"de", "\"k\" = \"de\";"}, {"en", "\"k\" = \"en\";"}},
       "de"},
      {"de_DE@euro tries de_DE first",
       {nullptr, nullptr, nullptr, "de_DE@euro"},
       std::nullopt,
       {{"de_DE", "\"k\" = \"de_DE\";"}, {"de", "\"k\" = \"de\";"}},
       "de_DE"},
      {"LC_ALL beats LC_MESSAGES beats LANG",
       {nullptr, "it_IT.UTF-8", "fr_FR", "de_DE"},
       std::nullopt,
       {{"it", "\"k\" = \"it\";"}, {"fr", "\"k\" = \"fr\";"}, {"de", "\"k\" = \"de\";"}},
       "it"},
      {"a table lacking the key falls through",
       {"fr", nullptr, nullptr, "de"},
       std::nullopt,
       {{"fr", "\"other\" = \"fr\";"}, {"de", "\"k\" = \"de\";"}},
       "de"},
      {"a malformed table falls through",
       {"fr", nullptr, nullptr, nullptr},
       std::nullopt,
       {{"fr", "\"k\" = \"fr\""}, {"en", "\"k\" = \"en\";"}},
       "en"},
      {"development region before en",
       {nullptr, nullptr, nullptr, "C.UTF-8"},
       "nl",
       {{"nl", "\"k\" = \"nl\";"}, {"en", "\"k\" = \"en\";"}},
       "nl"},
      {"C, POSIX and empty entries are ignored",
       {"C::POSIX", "", "POSIX", "C"},
       std::nullopt,
       {{"C", "\"k\" = \"C\";"}, {"POSIX", "\"k\" = \"POSIX\";"}, {"en", "\"k\" = \"en\";"}},
       "en"},
      {"English before Base",
       {nullptr, nullptr, nullptr, nullptr},
       std::nullopt,
       {{"English", "\"k\" = \"English\";"}, {"Base", "\"k\" = \"Base\";"}},
       "English"},
      {"Base last",
       {nullptr, nullptr, nullptr, "fr"},
       std::nullopt,
       {{"Base", "\"k\" = \"Base\";"}},
       "Base"},
      {"a language with a separator is not a folder",
       {nullptr, nullptr, nullptr, nullptr},
       "sub/nl",
       {{"sub/nl", "\"k\" = \"nl\";"}, {"en", "\"k\" = \"en\";"}},
       "en"},
  };
  for (const Case& c : cases) {
    // Tables of earlier cases would otherwise take part in this one: a leftover "en" would beat
    // "Base" in the case that expects "Base".
    platform::removeItem(bundle_);
    for (const auto& [language, content] : c.tables) writeTable(language, content);
    setLocale(c.locale);
    EXPECT_EQ(textOf(bundle_, c.developmentRegion, "k"), c.expected) << c.name;
  }
}

// The faulty table is in "fr", tried first; "en" holds the value seen when "fr" gives nothing.
TEST_F(LocalizedStringsTest, ParsesOldStyleStringsFiles) {
  struct Case {
    std::string_view input;
    // An octal escape takes at most three digits: in \1012 the digits 101 give "A" and the 2 stays
    // text, \60 gives "0" and \0 a NUL. Two \U escapes can form a pair: D83D and DE00 give 0x10000
    // + 0x3D * 0x400 + 0x200 = 0x1F600. \400 is 256, more than a byte holds, and spoils the table.
    std::string expected;
  } cases[] = {
      {"\"k\" = \"v\";", "v"},
      {"/* a */ \"k\" /* b\n */ = // c \"x\";\n \"v\" ; // end", "v"},
      {"\"k\" = \"a\\n\\t\\r\\\"\\\\\\'b\";", "a\n\t\r\"\\'b"},
      {"\"k\" = \"\\U00e9\\U20AC\";", "\u00e9\u20ac"},
      {"\"k\" = \"\\UD83D\\UDE00!\";", "\U0001F600!"},
      {"\"k\" = \"\\1012\\60\\0\";", "A20\0"s},
      {"\"k\" = \"line\nbreak \xc3\xa9\";", "line\nbreak \u00e9"},
      {"k = v.1_-/$:x;", "v.1_-/$:x"},
      {"\"k\";", "k"},
      {"\"k\" = \"a\"; \"k\" = \"b\";", "b"},
      {"{ \"k\" = \"v\"; }", "v"},
      {"\xEF\xBB\xBF\"k\" = \"v\";", "v"},
      {"\"k\" = \"\";", ""},
      // Malformed tables give no entry at all, not even the ones before the fault.
      {"\"k\" = \"v", "fallback"},
      {"\"k\" = \"v\"", "fallback"},
      {"\"k\" = \"v\" \"j\" = \"w\";", "fallback"},
      {"\"k\" = \"v\"; \"j\" = \"w\\", "fallback"},
      {"\"k\" = \"\\U12\";", "fallback"},
      {"\"k\" = \"\\UD83D\";", "fallback"},
      {"\"k\" = \"\\UDE00\\UD83D\";", "fallback"},
      {"\"k\" = \"\\400\";", "fallback"},
      {"\"k\" = \"v\"; /* open", "fallback"},
      {"\"k\" = \"v\"; \"j\" = \"\xff\";", "fallback"},
      {"\"k\" = \"v\"; \"j\" = \"\xc0\xaf\";", "fallback"},
      {"\"k\" = \"v\"; \"j\" = ;", "fallback"},
      {"\"k\" = \"v\"; = \"w\";", "fallback"},
      {"\"k\" = (\"v\");", "fallback"},
      {"\"k\" == \"v\";", "fallback"},
      {"{ \"k\" = \"v\";", "fallback"},
      {"\"k\" = \"v\"; }", "fallback"},
      {"\"k\" = \"v\";\0"sv, "fallback"},
      {"", "fallback"},
  };
  setLocale({"fr", nullptr, nullptr, nullptr});
  // With the key present here, the case "k"; can get its "k" only from the "fr" table, where a key
  // without a value stands for itself. Had that table been refused, the result would be
  // "fallback".
  writeTable("en", "\"k\" = \"fallback\";");
  for (const Case& c : cases) {
    writeTable("fr", c.input);
    EXPECT_EQ(textOf(bundle_, std::nullopt, "k"), c.expected) << c.input;
  }
}

TEST_F(LocalizedStringsTest, ReadsUtf16WithByteOrderMark) {
  // The doubled backslash leaves \U00e8 as six plain characters for the parser to decode, while
  // the other characters are real UTF-16 units; the emoji takes two of them, D83D and DE00.
  std::u16string table = u"/* \u00fc */ \"k\" = \"\u00e9\U0001F600\\U00e8\";";
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"little-endian", utf16(table, false), "\u00e9\U0001F600\u00e8"},
      {"big-endian", utf16(table, true), "\u00e9\U0001F600\u00e8"},
      {"odd length", utf16(table, false) + " ", "fallback"},
      {"lone surrogate", utf16(u"\"k\" = \"\xD83D\";", true), "fallback"},
      {"reversed surrogates", utf16(u"\"k\" = \"\xDE00\xD83D\";", false), "fallback"},
      {"high surrogate at the end", utf16(u"\"k\" = \"v\";\xD83D", false), "fallback"},
  };
  setLocale({"fr", nullptr, nullptr, nullptr});
  writeTable("en", "\"k\" = \"fallback\";");
  for (const Case& c : cases) {
    writeTable("fr", c.input);
    EXPECT_EQ(textOf(bundle_, std::nullopt, "k"), c.expected) << c.name;
  }
}

TEST_F(LocalizedStringsTest, ReadsPropertyListTables) {
  plist_t dictionary = plist_new_dict();
  plist_dict_set_item(dictionary, "k", plist_new_string("bin\u00e4r"));
  plist_dict_set_item(dictionary, "number", plist_new_uint(7));
  char* binary = nullptr;
  uint32_t length = 0;
  plist_to_bin(dictionary, &binary, &length);
  ASSERT_NE(binary, nullptr);
  // A binary list can hold NUL bytes, so it is copied by length, before the library's buffer is
  // released.
  std::string binaryTable(binary, length);
  plist_to_bin_free(binary);
  plist_free(dictionary);

  struct Case {
    const char* name;
    std::string input;
    std::string key;
    std::string expected;
  } cases[] = {
      {"XML",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
       "<plist version=\"1.0\"><dict><key>k</key><string>Need Java %d</string>"
       "<key>list</key><array/></dict></plist>\n",
       "k", "Need Java %d"},
      {"XML without declaration", "<plist><dict><key>k</key><string>x</string></dict></plist>", "k",
       "x"},
      {"binary", binaryTable, "k", "bin\u00e4r"},
      {"a non-string entry is skipped", binaryTable, "number", "fallback"},
      {"XML whose top level is no dictionary", "<plist><array><string>k</string></array></plist>",
       "k", "fallback"},
      {"broken XML", "<?xml version=\"1.0\"?><plist><dict><key>k</key>", "k", "fallback"},
      {"truncated binary", binaryTable.substr(0, binaryTable.size() / 2), "k", "fallback"},
  };
  setLocale({"fr", nullptr, nullptr, nullptr});
  // Both keys are needed: "number" is an integer in the binary table, which gives no text, so its
  // case must find a string here.
  writeTable("en", "\"k\" = \"fallback\"; \"number\" = \"fallback\";");
  for (const Case& c : cases) {
    writeTable("fr", c.input);
    EXPECT_EQ(textOf(bundle_, std::nullopt, c.key), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace formats
