/*
 * Builds property lists in memory, binary ones object by object and XML ones by repeating a piece
 * of text, and compares the shape check's verdict with the exact reason expected. Several of the
 * unusual encodings that are refused when deep come back ten levels deep in a second test, where
 * the parser must read them with the nesting that the walk counts. The last two tests hold the
 * counted work against the size of the input and send a NUL character through the parser.
 */
#include "formats/property_list_shape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/property_list.h"
#include "tests/support/binary_list.h"

namespace formats {
namespace {

using test_lists::bigEndian;

// A binary list of the objects given, object 0 at the top, with references and offsets of the
// sizes given (libplist reads a field wider than 8 bytes by its last 8).
std::string binaryList(const std::vector<std::string>& objects, std::size_t refSize,
                       std::size_t offsetSize = 8) {
  return test_lists::BinaryList{refSize, offsetSize, objects}.file();
}

// An array marker with its length: in the marker, or as an integer of `countSize` bytes.
std::string arrayMarker(std::uint64_t entries, std::size_t countSize = 0) {
  // The walk knows an array by the high nibble 0xA; a low nibble of 0xF tells it that the count
  // follows as an integer object.
  return test_lists::BinaryList::length(0xA, entries, countSize);
}

// `levels` arrays, each holding the next one `fanOut` times, then an empty array.
std::string arrayChain(std::size_t levels, std::size_t fanOut, std::size_t refSize = 4,
                       std::size_t countSize = 0, std::size_t offsetSize = 8) {
  std::vector<std::string> objects;
  for (std::size_t i = 0; i < levels; ++i) {
    std::string object = arrayMarker(fanOut, countSize);
    // Repeating one object number shares that object: with `levels` and `fanOut` both 2, three
    // objects expand to 1 + 2 + 4 = 7 values. `refSize` must be wide enough to hold the number
    // `levels`, which is the last object's.
    for (std::size_t k = 0; k < fanOut; ++k) object += bigEndian(i + 1, refSize);
    objects.push_back(object);
  }
  // The empty array is a level of its own, so the list nests `levels` + 1 deep: 511 gives the 512
  // still allowed.
  objects.push_back(arrayMarker(0));
  return binaryList(objects, refSize, offsetSize);
}

// The openings all come before the closings, so `levels` is the nesting itself, without
// arrayChain's extra level. When `open` holds only empty elements and `close` is empty, the list
// stays flat.
std::string xmlChain(std::size_t levels, const std::string& open, const std::string& close) {
  std::string text = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">";
  for (std::size_t i = 0; i < levels; ++i) text += open;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text + "</plist>\n";
}

// An accepted list gives the empty string, so one comparison serves both outcomes.
std::string refusal(const std::string& bytes) {
  return checkPropertyListShape(bytes).refusal.value_or("");
}

// The checker's own constants are local to its source file, so a message reworded there must be
// changed here too.
constexpr const char* kTooDeep = "the property list nests too deeply, or refers back to itself";
constexpr const char* kTooMany =
    "the property list holds more than 1000000 values (shared ones counted at each place)";
constexpr const char* kNul = "the property list holds a string with a NUL character";
constexpr const char* kMalformed = "the file is not a well-formed XML or binary property list";

// The XML cases that hide a closing tag use 600 levels so that a misread shows. If the scan took
// the hidden "</array>" for a real one, each opening would be undone at once, the depth would
// never pass 512, and the result would not be kTooDeep. The sharing cases straddle the value
// limit: 2^19 - 1 is 524287, 2^20 - 1 is 1048575.
TEST(PropertyListShapeTest, RefusesWhatLibplistWouldReadTooDeepTooWideOrWithNuls) {
  // Each array holding the next twice: 2^(n+1) - 1 values from n + 1 objects.
  const std::string utf16Nul = "\x62" + std::string("\0a\0\0", 4);
  // Strings with NUL bytes need an explicit length, as a plain literal would end at the first one.
  // The "\x53" literal is split because the escape would otherwise take the following "a" as
  // another hex digit.
  struct Case {
    const char* name;
    std::string bytes;
    const char* refusal;  // empty when accepted
  } cases[] = {
      {"512 levels", arrayChain(511, 1), ""},
      {"513 levels", arrayChain(512, 1), kTooDeep},
      {"references of 9 bytes", arrayChain(600, 1, 9), kTooDeep},
      {"offsets of 9 bytes", arrayChain(600, 1, 4, 0, 9), kTooDeep},
      {"counts of 16 bytes", arrayChain(600, 1, 2, 16), kTooDeep},
      {"references of 3 bytes", arrayChain(600, 1, 3), kTooDeep},
      {"shared 2^19 - 1 values", arrayChain(18, 2), ""},
      {"shared 2^20 - 1 values", arrayChain(19, 2), kTooMany},
      {"shared, 24 levels", arrayChain(24, 2), kTooMany},
      {"shared, 60 levels", arrayChain(60, 2), kTooMany},
      {"array holding itself", binaryList({arrayMarker(1) + bigEndian(0, 1)}, 1), kTooDeep},
      {"reference past the objects", binaryList({arrayMarker(1) + bigEndian(5, 1)}, 1), kMalformed},
      {"UTF-16 string with U+0000", binaryList({utf16Nul}, 1), kNul},
      {"ASCII string with NUL",
       binaryList({std::string("\x53"
                               "a\0b",
                               4)},
                  1),
       kNul},
      {"UTF-16 key with U+0000", binaryList({"\xD1\x01\x02", utf16Nul, "\x51x"}, 1), kNul},
      {"UTF-16 string without NUL", binaryList({"\x62" + std::string("\0a\0b", 4)}, 1), ""},
      {"truncated trailer", "bplist00\xA0", kMalformed},
      {"XML 512 levels", xmlChain(512, "<array>", "</array>"), ""},
      {"XML 513 levels", xmlChain(513, "<array>", "</array>"), kTooDeep},
      {"XML attribute holding />", xmlChain(600, "<array a=\"/>\">", "</array>"), kTooDeep},
      {"XML closing tag in CDATA",
       xmlChain(600, "<array><string><![CDATA[</array>]]></string>", "</array>"), kTooDeep},
      {"XML closing tag in a boolean's CDATA",
       xmlChain(600, "<array><true><![CDATA[</array>]]></true>", "</array>"), kTooDeep},
      {"XML closing tag in a comment in text",
       xmlChain(600, "<array><string>a<!-- </array> --></string>", "</array>"), kTooDeep},
      {"XML closing tag in a processing instruction",
       xmlChain(600, "<array><?x </array> ?>", "</array>"), kTooDeep},
      {"XML closing tag in a comment", xmlChain(600, "<array><!-- </array> -->", "</array>"),
       kTooDeep},
      {"XML closing tag in the DOCTYPE",
       "<!DOCTYPE plist [ </array> ]>" + xmlChain(600, "<array>", "</array>"), kTooDeep},
      {"XML empty elements", xmlChain(600, "<array/><dict />", ""), ""},
      {"XML unknown element", "<plist><array><foo/></array></plist>", kMalformed},
      {"XML closing more than opened", "<plist></array></plist>", kMalformed},
      {"XML name cut by the end", "<plist><key", kMalformed},
      {"XML closing tag cut by the end", "<plist><key>a</ke", kMalformed},
      {"XML name longer than a known one", "<plist><keys/></plist>", kMalformed},
      {"XML closing tag longer than its name", "<plist><key>a</keys></plist>", kMalformed},
      {"XML slash after a known name", "<plist><array/ ></plist>", kMalformed},
      {"XML known names with attributes and blanks",
       "<plist><dict a=\"1\"><key b='x'>k</key\t><string/><true /></dict ></plist>", ""},
      {"XML quoted [ and > in the DOCTYPE", "<!DOCTYPE plist \"[>\"><plist/>", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.bytes), c.refusal) << c.name;
  }
}

// Follows the last element down, since the forms below put the nested array after any string
// beside it. A value that is no array ends the count without adding to it.
std::size_t nesting(const PropertyList& value) {
  std::size_t depth = 0;
  for (const PropertyList* at = &value; at->kind == PropertyList::Kind::Array; ++depth) {
    // Counts the empty array itself, and keeps back() from being called on an empty vector.
    if (at->array.empty()) return depth + 1;
    at = &at->array.back();
  }
  return depth;
}

// The forms refused above when deep are lists that libplist reads, nested as the walk counts.
TEST(PropertyListShapeTest, ShallowFormsAreReadWithTheirNesting) {
  struct Form {
    const char* name;
    std::string bytes;
    // One more than the chain length for arrayChain, because of its final empty array.
    std::size_t depth;
  } forms[] = {
      {"references of 9 bytes", arrayChain(10, 1, 9), 11},
      {"offsets of 9 bytes", arrayChain(10, 1, 4, 0, 9), 11},
      {"counts of 16 bytes", arrayChain(10, 1, 2, 16), 11},
      {"references of 3 bytes", arrayChain(10, 1, 3), 11},
      {"shared", arrayChain(10, 2), 11},
      {"XML attribute holding />", xmlChain(10, "<array a=\"/>\">", "</array>"), 10},
      {"XML closing tag in CDATA",
       xmlChain(10, "<array><string><![CDATA[</array>]]></string>", "</array>"), 10},
      {"XML closing tag in a boolean's CDATA",
       xmlChain(10, "<array><true><![CDATA[</array>]]></true>", "</array>"), 10},
      {"XML closing tag in a processing instruction",
       xmlChain(10, "<array><?x </array> ?>", "</array>"), 10},
  };
  for (const Form& form : forms) {
    base::Result<PropertyList> parsed = parsePropertyList(form.bytes);
    // Stops the test here on a failure, as the next line needs a parsed value.
    ASSERT_TRUE(parsed) << form.name << ": " << parsed.failure().reason;
    EXPECT_EQ(nesting(*parsed), form.depth) << form.name;
  }
}

// The walk is linear in the file: shared objects are walked once, and every search of the XML
// scan moves forward.
TEST(PropertyListShapeTest, WorkIsLinearInTheFile) {
  // No tag here has its ">". The scan stops at the second "<" and refuses the list after 8 bytes,
  // instead of searching the rest for an end.
  std::string closings;
  for (int i = 0; i < 200000; ++i) closings += "</array ";
  // Puts ">" where it ends nothing, in a quoted attribute and in a comment, so that the scan has
  // to pass many such places.
  std::string openings = "<plist><array>";
  for (int i = 0; i < 200000; ++i) openings += "<string a=\">\">x</string ><!-- > -->";
  std::string words = "<plist><array>";
  for (int i = 0; i < 200000; ++i) words += "<string>a<![CDATA[<b>]]></string>";
  // Expanded, the first list would hold 2^25 - 1 = 33554431 values, yet it has only 48 references
  // to follow.
  const std::string inputs[] = {
      arrayChain(24, 2),
      arrayChain(200000, 2),
      arrayChain(1000, 200),
      closings,
      openings + "</array></plist>",
      words + "</array></plist>",
      xmlChain(100000, "<array>", "</array>"),
  };
  for (const std::string& bytes : inputs) {
    // Only the work matters here; some of these lists are refused early.
    PropertyListShape shape = checkPropertyListShape(bytes);
    EXPECT_LE(shape.steps, 2 * bytes.size()) << bytes.substr(0, 40);
  }
}

TEST(PropertyListShapeTest, ParsingRefusesRawNulsInXmlStrings) {
  // The length of 35 counts the NUL, which would otherwise cut the text short. The XML scan looks
  // only for "<" in text, so the reason is asked of the parser.
  base::Result<PropertyList> parsed =
      parsePropertyList(std::string("<plist><string>a\0b</string></plist>", 35));
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.failure().reason, kNul);
}

}  // namespace
}  // namespace formats
