/*
 * Checks how property lists are parsed from bytes. One test builds a dictionary with libplist, has
 * it written in binary form and reads it back with parsePropertyList. The other feeds the parser
 * deeply nested, flat and self-referring lists and checks which are refused and for what reason.
 */
#include "formats/property_list.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

#include "tests/support/binary_list.h"

namespace formats {
namespace {

// A binary list of one array whose only entry refers to object `entry`.
std::string binaryArrayReferringTo(unsigned char entry) {
  test_lists::BinaryList list{1, 1, {}};
  // The marker byte 0xA1 means an array (high nibble A) of one entry (low nibble 1); the reference
  // to that entry follows.
  list.add("\xA1" + list.ref(entry));
  return list.file();
}

TEST(PropertyListTest, ReadsBinaryListsAsLibplistWritesThem) {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "JVMOptions", plist_new_array());
  plist_array_append_item(plist_dict_get_item(root, "JVMOptions"), plist_new_string("-Xmx1g"));
  plist_dict_set_item(root, "IgnorePSN", plist_new_bool(1));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  plist_free(root);
  auto parsed = parsePropertyList(std::string(bytes, length));
  // The library allocated this buffer; it can go now, because the string given to the parser holds
  // its own copy.
  std::free(bytes);
  ASSERT_TRUE(parsed) << parsed.failure().reason;
  ASSERT_NE(parsed->find("JVMOptions"), nullptr);
  EXPECT_EQ(parsed->find("JVMOptions")->array.at(0).string, "-Xmx1g");
  EXPECT_TRUE(parsed->find("IgnorePSN")->boolValue());
}

TEST(PropertyListTest, RefusesListsThatNestTooDeeplyOrReferToThemselves) {
  std::string deep = "<plist><array>";
  // With the outer array this makes 601 levels.
  for (int i = 0; i < 600; ++i) deep += "<array>";
  for (int i = 0; i < 600; ++i) deep += "</array>";
  deep += "</array></plist>";
  std::string shallow = "<plist><array><array/><array></array><dict/></array></plist>";
  struct Case {
    const char* name;
    std::string bytes;
    bool parses;
  } cases[] = {
      {"deep XML", deep, false},
      {"flat XML", shallow, true},
      {"binary array containing itself", binaryArrayReferringTo(0), false},
  };
  for (const Case& c : cases) {
    base::Result<PropertyList> parsed = parsePropertyList(c.bytes);
    EXPECT_EQ(bool(parsed), c.parses) << c.name;
    if (!c.parses && !parsed) {
      EXPECT_NE(parsed.failure().reason.find("nests too deeply"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace formats
