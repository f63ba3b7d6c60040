/*
 * Pins down the edge cases of the base string helpers: joining and splitting paths, replacing
 * text, cutting substrings, trimming, comparing, reading integers and checking UTF-8. Many of the
 * tests run a table of inputs through a helper and print the input of a row that fails. The tests
 * share no state, so each can be read and changed by itself.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include <climits>

namespace base {
namespace {

// Slashes at the seam collapse into one and trailing ones are dropped: "/a//" and "//b" give
// "/a/b". An empty component still strips the path's trailing slash, and an empty path adds no
// leading one, so a relative name stays relative.
TEST(StringsTest, AppendingPathComponent) {
  struct Case {
    const char* path;
    const char* component;
    const char* joined;
  } cases[] = {
      {"/a", "b", "/a/b"},
      {"/a/", "b/", "/a/b"},
      {"/a", "/jre/x", "/a/jre/x"},
      {"/a", "", "/a"},
      {"/a/", "", "/a"},
      {"/", "b", "/b"},
      {"", "b", "b"},
      {"/a", "b//", "/a/b"},
      {"/a//", "//b", "/a/b"},
      {"/P", "jdk.jdk", "/P/jdk.jdk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appendingPathComponent(c.path, c.component), c.joined)
        << c.path << " + " << c.component;
  }
}

// A trailing slash is ignored before the split, so "/a/b/" gives "/a" and "b". A bare name lies in
// ".", and the root is both its own folder and its own last component.
TEST(StringsTest, FolderAndLastComponentOfAPath) {
  struct Case {
    const char* path;
    const char* folder;
    const char* last;
  } cases[] = {
      {"/a/b/c.jar", "/a/b", "c.jar"},
      {"/c.jar", "/", "c.jar"},
      {"c.jar", ".", "c.jar"},
      {"a/b", "a", "b"},
      {"/a/b/", "/a", "b"},
      {"/", "/", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
  }
}

TEST(StringsTest, PlainFileNameStaysInsideItsFolder) {
  // Only the exact names "." and ".." are special, so "..." and ".hidden" pass.
  for (std::string_view name : {"App", "My App.jar", ".hidden", "...", "a:b"}) {
    EXPECT_TRUE(isPlainFileName(name)) << name;
  }
  // The explicit length 3 keeps the NUL byte inside the view; made from the literal alone, the
  // view would end after "a" and be a plain name.
  for (std::string_view name :
       {std::string_view(""), std::string_view("."), std::string_view(".."),
        std::string_view("a/b"), std::string_view("/"), std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(isPlainFileName(name)) << name;
  }
}

TEST(StringsTest, SuffixRangeAndReplacement) {
  EXPECT_TRUE(hasSuffix("jdk1.8.jdk", ".jdk"));
  EXPECT_FALSE(hasSuffix("Runtime.JDK", ".jdk"));
  // An empty suffix counts as no match, unlike with std::string::ends_with.
  EXPECT_FALSE(hasSuffix("x", ""));
  EXPECT_EQ(rangeOf("a:b", ":"), 1u);
  EXPECT_EQ(rangeOf("ab", ":"), std::nullopt);
  // The replacement contains its own target, so text just put in must not be scanned again.
  EXPECT_EQ(replacingOccurrences("$A:$A", "$A", "x$A"), "x$A:x$A");
  // A target needs no word boundary after it: the "X" is simply kept.
  EXPECT_EQ(replacingOccurrences("$APP_ROOTX", "$APP_ROOT", "/b"), "/bX");
  EXPECT_EQ(replacingOccurrences("abc", "", "z"), "abc");
  // Both placeholders in one pass: what one brings in is never expanded as the other.
  const std::pair<const char*, const char*> onePass[] = {
      {"$APP_ROOT/x:$JVM_RUNTIME/y", "/a$JVM_RUNTIME/x:/r$APP_ROOT/y"},
      {"$JVM_RUNTIME$APP_ROOT", "/r$APP_ROOT/a$JVM_RUNTIME"},
      {"$JVM_RUN$APP_ROOT", "$JVM_RUN/a$JVM_RUNTIME"},
      {"none", "none"},
      {"", ""},
  };
  // Each replacement holds the other target, so two passes in a row would show: "$APP_ROOT/x"
  // would become "/a$JVM_RUNTIME/x" and then "/a/r$APP_ROOT/x". In the third row the incomplete
  // "$JVM_RUN" is copied as it is and the search goes on behind it.
  for (const auto& [text, expanded] : onePass) {
    EXPECT_EQ(replacingOccurrences(
                  text, {{"$APP_ROOT", "/a$JVM_RUNTIME"}, {"$JVM_RUNTIME", "/r$APP_ROOT"}}),
              expanded)
        << text;
  }
}

TEST(StringsTest, ReplacementsAppendToTheBufferAndTargetsMayStartUnlike) {
  std::string out = "kept:";
  appendReplacingOccurrences(out, "a.b.c", ".", "/");
  // The empty target matches nowhere, so "never" must not turn up in the output.
  appendReplacingOccurrences(out, "x%y$z", {{"%", "[p]"}, {"$", "[d]"}, {"", "never"}});
  EXPECT_EQ(out, "kept:a/b/cx[p]y[d]z");
  // Targets that start alike and unlike find the same places.
  for (const char* text : {"$A$B$$AB", "%A$B%%AB$", "AB"}) {
    std::string alike, unlike;
    appendReplacingOccurrences(alike, text, {{"$A", "1"}, {"$B", "2"}});
    // The extra "%" target gives the list unlike first characters. It also deletes each "%", which
    // the other run keeps, so those are removed before comparing: "%A$B%%AB$" gives "A2AB$" both
    // ways.
    appendReplacingOccurrences(unlike, text, {{"$A", "1"}, {"%", ""}, {"$B", "2"}});
    EXPECT_EQ(replacingOccurrences(alike, "%", ""), unlike) << text;
  }
  EXPECT_EQ(concatenated({"-D", "", "x=", "/a"}), "-Dx=/a");
}

TEST(StringsTest, SubstringsPastTheEndAreRangeFailures) {
  // An index equal to the length is still in range; the first one to fail is length + 1.
  EXPECT_EQ(*substringToIndex("abc", 3), "abc");
  EXPECT_EQ(*substringFromIndex("abc", 3), "");
  Result<std::string> to = substringToIndex("abc", 4);
  ASSERT_FALSE(to);
  EXPECT_EQ(to.failure().kind, FailureKind::Range);
  EXPECT_EQ(to.failure().reason, "substringToIndex: Index 4 out of bounds; string length 3");
  Result<std::string> from = substringFromIndex("abc", 9);
  ASSERT_FALSE(from);
  EXPECT_EQ(from.failure().reason, "substringFromIndex: Index 9 out of bounds; string length 3");
}

TEST(StringsTest, TrimsWhiteSpaceAndLineBreaksOfAllKinds) {
  EXPECT_EQ(trimmingWhitespaceAndNewlines(" \t/a b\r\n"), "/a b");
  // No-break space, line separator and ideographic space take several bytes each in UTF-8, so
  // trimming has to recognise whole characters.
  EXPECT_EQ(trimmingWhitespaceAndNewlines("\u00a0\u2028x\u3000"), "x");
  EXPECT_EQ(trimmingWhitespaceAndNewlines(" \n "), "");
  EXPECT_EQ(trimmingWhitespaceAndNewlines("\xc3\xa9"), "\xc3\xa9");
}

TEST(StringsTest, CompareIsByteWise) {
  EXPECT_EQ(compare("a", "b"), -1);
  EXPECT_EQ(compare("b", "a"), 1);
  EXPECT_EQ(compare("B", "a"), -1);
  // The first difference is '4' against '2', so "_45" ranks above "_202". The company JDK scan
  // gets its order from this.
  EXPECT_EQ(compare("_45", "_202"), 1);
  EXPECT_EQ(compare("x", "x"), 0);
}

// Reads leading space, a sign and then digits up to the first other character, so "0_202" gives 0.
// Text without a leading number also gives 0, which callers can't tell from a real zero. Values
// out of range are clamped to INT_MAX or INT_MIN.
TEST(StringsTest, IntValue) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"8", 8},
               {" 7+", 7},
               {"-3x", -3},
               {"+4", 4},
               {"", 0},
               {"x1", 0},
               {"0_202", 0},
               {"99999999999", INT_MAX},
               {"-99999999999", INT_MIN},
               {"2147483647", INT_MAX},
               {"-2147483648", INT_MIN}};
  for (const Case& c : cases) EXPECT_EQ(intValue(c.text), c.value) << c.text;
}

TEST(StringsTest, Utf8Validity) {
  EXPECT_TRUE(isValidUtf8("plain \xc3\xa9 \xf0\x9f\x98\x80"));
  EXPECT_FALSE(isValidUtf8("\xff"));
  // A lead byte whose continuation byte is missing.
  EXPECT_FALSE(isValidUtf8("\xc3"));
  // An overlong form: "/" spread over two bytes.
  EXPECT_FALSE(isValidUtf8("\xc0\xaf"));
  // The surrogate U+D800, which UTF-8 doesn't allow.
  EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));
}

}  // namespace
}  // namespace base
