#include "formats/unicode.h"

#include <gtest/gtest.h>

namespace formats {
namespace {

TEST(UnicodeTest, DecodesOnlyStrictUtf8) {
  struct Case {
    std::string_view text;
    std::size_t at;
    std::optional<char32_t> point;
    std::size_t length;
  };
  const Case cases[] = {
      {"a", 0, U'a', 1},
      {"x\xc3\xa9", 1, U'\u00e9', 2},
      {"\xe2\x82\xac", 0, U'\u20ac', 3},
      {"\xf4\x8f\xbf\xbf", 0, U'\U0010ffff', 4},
      {"\xc0\xa0", 0, std::nullopt, 1},          // overlong space
      {"\xe0\x80\xa0", 0, std::nullopt, 1},      // overlong space
      {"\xf0\x82\x82\xac", 0, std::nullopt, 1},  // overlong euro sign
      {"\xed\xa0\x80", 0, std::nullopt, 1},      // a surrogate
      {"\xf4\x90\x80\x80", 0, std::nullopt, 1},  // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", 0, std::nullopt, 1},
      {"\xe2\x82", 0, std::nullopt, 1},  // cut short
      {"\xc3\x41", 0, std::nullopt, 1},
      {"\xa9", 0, std::nullopt, 1},
      {"a", 1, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    std::size_t length = 99;
    EXPECT_EQ(base::decodeUtf8(c.text, c.at, length), c.point) << testing::PrintToString(c.text);
    EXPECT_EQ(length, c.length) << testing::PrintToString(c.text);
  }
}

TEST(UnicodeTest, ConvertsBetweenUtf16AndUtf8) {
  const std::pair<std::u16string_view, std::optional<std::string>> toUtf8[] = {
      {u"a\u00e9\u20ac\U0001f600", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {u"", ""},
      {std::u16string_view(u"a\xd83d", 2), std::nullopt},  // high surrogate at the end
      {std::u16string_view(u"\xd83d"
                           u"a",
                           2),
       std::nullopt},                                           // high surrogate, then no low
      {std::u16string_view(u"\xde00\xd83d", 2), std::nullopt},  // low before high
  };
  for (const auto& [units, text] : toUtf8) EXPECT_EQ(utf8FromUtf16(units), text);

  // Each byte that starts no valid sequence gives its own replacement character.
  EXPECT_EQ(utf16FromUtf8Lossy("a\xff\xc3\xa9\xf0\x9f\x98\x80\xe2\x82\xc0\xaf"),
            u"a\ufffd\u00e9\U0001f600\ufffd\ufffd\ufffd\ufffd");
}

}  // namespace
}  // namespace formats
