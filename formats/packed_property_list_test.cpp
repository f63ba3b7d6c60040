/*
 * Packs lists built by hand, unpacks them and compares the two trees, then feeds the reader bytes
 * that are no whole list. Those bytes are partly cut from a good packing and partly put together
 * by small lambdas, which follow the layout of the packer: one byte of kind, then a count in the
 * machine's byte order. A change to the layout therefore has to be made in them too.
 */
#include "formats/packed_property_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "formats/property_list_shape.h"

namespace formats {
namespace {

using Kind = PropertyList::Kind;

PropertyList text(std::string value, Kind kind = Kind::String) {
  PropertyList list;
  list.kind = kind;
  list.string = std::move(value);
  return list;
}

PropertyList array(std::vector<PropertyList> items) {
  PropertyList list;
  list.kind = Kind::Array;
  list.array = std::move(items);
  return list;
}

PropertyList dictionary(std::vector<PropertyList::Entry> entries) {
  PropertyList list;
  list.kind = Kind::Dictionary;
  list.dictionary = std::move(entries);
  return list;
}

PropertyList scalar(Kind kind, std::int64_t integer = 0, double real = 0, bool flag = false) {
  PropertyList list;
  list.kind = kind;
  list.integer = integer;
  list.real = real;
  list.boolean = flag;
  return list;
}

// Compares reals by their bytes: with == a NaN would differ from itself and -0.0 would pass for
// 0.0. Entries are compared by position, so order and repeated keys count. The sizes are compared
// first, which keeps the indexes below in range.
bool same(const PropertyList& a, const PropertyList& b) {
  if (a.kind != b.kind || a.string != b.string || a.boolean != b.boolean ||
      a.integer != b.integer || std::memcmp(&a.real, &b.real, sizeof a.real) != 0 ||
      a.array.size() != b.array.size() || a.dictionary.size() != b.dictionary.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.array.size(); ++i) {
    if (!same(a.array[i], b.array[i])) return false;
  }
  for (std::size_t i = 0; i < a.dictionary.size(); ++i) {
    if (a.dictionary[i].key != b.dictionary[i].key ||
        !same(a.dictionary[i].value, b.dictionary[i].value)) {
      return false;
    }
  }
  return true;
}

// Every kind, in the order of the file, with texts a parser would trip on.
PropertyList everyKind() {
  // The explicit lengths keep what follows the NUL: "Ex\0ample\xff" is 9 bytes, but would be cut
  // to "Ex" as a C string.
  return dictionary({
      {"CFBundleName", text(std::string("Ex\0ample\xff", 9))},
      {"", text(std::string("a\0b", 3), Kind::Data)},
      {"JVMOptions", array({text("-Xmx1g"), text("")})},
      {"JREExact", scalar(Kind::Boolean, 0, 0, true)},
      {"Count", scalar(Kind::Integer, INT64_MIN)},
      {"Scale", scalar(Kind::Real, 0, -0.0)},
      {"NaN", scalar(Kind::Real, 0, std::nan(""))},
      {"When", scalar(Kind::Date)},
      {"JVMDefaultOptions", dictionary({{"-Da", text("b")}, {"-Da", text("again")}})},
      {"Empty", array({})},
  });
}

TEST(PackedPropertyListTest, EveryKindReadsBackAsWritten) {
  for (const PropertyList& value : {everyKind(), dictionary({}), text("top"), array({})}) {
    std::optional<PropertyList> back = unpackPropertyList(packPropertyList(value));
    ASSERT_TRUE(back);
    EXPECT_TRUE(same(value, *back));
  }
}

TEST(PackedPropertyListTest, AnythingButOneWholeListIsRefused) {
  std::string packed = packPropertyList(everyKind());
  // Cut short anywhere, or followed by more.
  for (std::size_t length = 0; length < packed.size(); ++length) {
    EXPECT_FALSE(unpackPropertyList(std::string_view(packed).substr(0, length))) << length;
  }
  EXPECT_FALSE(unpackPropertyList(packed + '\0'));

  auto withCount = [](char kind, std::uint32_t count) {
    std::string bytes(1, kind);
    bytes.append(reinterpret_cast<const char*>(&count), sizeof count);
    return bytes;
  };
  // The last entry has 4 bytes after its count, and 4 / 5 leaves room for no entry, so the count
  // of 1 is refused before the key's length is read.
  const std::string refused[] = {
      std::string(1, '\x08'),                                     // no such kind
      std::string(1, static_cast<char>(Kind::Boolean)) + '\x02',  // neither true nor false
      withCount(static_cast<char>(Kind::Array), UINT32_MAX),      // more entries than bytes
      withCount(static_cast<char>(Kind::Dictionary), 1) + std::string(4, '\xff'),
  };
  for (const std::string& bytes : refused) EXPECT_FALSE(unpackPropertyList(bytes));
}

TEST(PackedPropertyListTest, NestingAndSizeHaveTheReadersBounds) {
  // Builds arrays of one entry each around a date, which is a lone kind byte. The innermost array
  // lies at depth - 1, so kMaxPropertyListNesting arrays pass and one more meets the limit;
  // nested(2) is 5 + 5 + 1 = 11 bytes.
  auto nested = [](std::size_t depth) {
    std::string bytes;
    const std::uint32_t one = 1;
    for (std::size_t i = 0; i < depth; ++i) {
      bytes += static_cast<char>(Kind::Array);
      bytes.append(reinterpret_cast<const char*>(&one), sizeof one);
    }
    return bytes + static_cast<char>(Kind::Date);
  };
  EXPECT_TRUE(unpackPropertyList(nested(kMaxPropertyListNesting)));
  EXPECT_FALSE(unpackPropertyList(nested(kMaxPropertyListNesting + 1)));

  auto dates = [](std::uint32_t count) {
    std::string bytes(1, static_cast<char>(Kind::Array));
    bytes.append(reinterpret_cast<const char*>(&count), sizeof count);
    return bytes + std::string(count, static_cast<char>(Kind::Date));
  };
  // The array counts as a value itself, so one date fewer than the limit fills it exactly.
  EXPECT_TRUE(unpackPropertyList(dates(kMaxPropertyListValues - 1)));
  EXPECT_FALSE(unpackPropertyList(dates(kMaxPropertyListValues)));
}

}  // namespace
}  // namespace formats
