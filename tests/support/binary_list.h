#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// Binary property lists built byte by byte, for the tests that need lists libplist would never
/// write: shared objects, deep nesting, wide fields, strings with a NUL. Header-only, for the
/// unit tests and the black-box tests alike.
namespace test_lists {

/// `value` in `size` big-endian bytes; a field wider than 8 bytes gets zeros in front (libplist
/// reads such a field by its last 8).
inline std::string bigEndian(std::uint64_t value, std::size_t size) {
  std::string out;
  for (std::size_t i = size; i-- > 0;) {
    out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xff : 0);
  }
  return out;
}

/// A binary property list written object by object, object 0 at the top, with references and
/// offsets of the sizes given.
struct BinaryList {
  std::size_t refSize = 4;
  std::size_t offsetSize = 4;
  std::vector<std::string> objects;

  std::size_t add(std::string object) {
    objects.push_back(std::move(object));
    return objects.size() - 1;
  }
  std::string ref(std::uint64_t object) const { return bigEndian(object, refSize); }

  /// An object's marker of `kind` (0xA for an array, 0x5 for ASCII text...) with its count: in
  /// the marker, or as an integer of `countSize` bytes after it.
  static std::string length(unsigned kind, std::uint64_t count, std::size_t countSize = 0) {
    if (countSize == 0 && count < 15) return std::string(1, static_cast<char>(kind << 4 | count));
    if (countSize == 0) countSize = 8;
    int exponent = 0;
    while ((std::size_t{1} << exponent) < countSize) ++exponent;
    return std::string(1, static_cast<char>(kind << 4 | 0xF)) + static_cast<char>(0x10 | exponent) +
           bigEndian(count, countSize);
  }
  static std::string ascii(const std::string& text) { return length(0x5, text.size()) + text; }
  /// UTF-16 text given as big-endian bytes.
  static std::string utf16(const std::string& bytes) {
    return length(0x6, bytes.size() / 2) + bytes;
  }

  /// The file: the header, the objects, the offset table and the trailer.
  std::string file() const {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
      offsets.push_back(out.size());
      out += object;
    }
    std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets) out += bigEndian(offset, offsetSize);
    out += std::string(6, '\0') + static_cast<char>(offsetSize) + static_cast<char>(refSize);
    return out + bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
  }
};

}  // namespace test_lists
