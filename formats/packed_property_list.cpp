/*
 * Writes a property list as one run of bytes and reads it back, both depth first. pack appends
 * each value's kind and payload, and Unpacker takes the same pieces off the front of a view, so
 * the two switches have to change together. The reader checks a count or length against the bytes
 * left before it sets memory aside, and a failure at any depth makes the whole result absent.
 */
#include "formats/packed_property_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formats/property_list_shape.h"

namespace formats {
namespace {

using Kind = PropertyList::Kind;

template <class Number>
void putNumber(std::string& out, Number number) {
  char bytes[sizeof number];
  std::memcpy(bytes, &number, sizeof number);
  out.append(bytes, sizeof number);
}

// The length takes four bytes, so "ab" becomes six bytes and an empty text four. NUL characters
// need no escape.
void putText(std::string& out, const std::string& text) {
  putNumber(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

void pack(const PropertyList& value, std::string& out) {
  out += static_cast<char>(value.kind);
  switch (value.kind) {
    case Kind::String:
    case Kind::Data:
      putText(out, value.string);
      break;
    case Kind::Boolean:
      out += static_cast<char>(value.boolean ? 1 : 0);
      break;
    case Kind::Integer:
      putNumber(out, value.integer);
      break;
    case Kind::Real:
      putNumber(out, value.real);
      break;
    // Only the kind is kept; a date's moment is not part of the form.
    case Kind::Date:
      break;
    case Kind::Array:
      putNumber(out, static_cast<std::uint32_t>(value.array.size()));
      for (const PropertyList& item : value.array) pack(item, out);
      break;
    case Kind::Dictionary:
      putNumber(out, static_cast<std::uint32_t>(value.dictionary.size()));
      for (const auto& [key, item] : value.dictionary) {
        putText(out, key);
        pack(item, out);
      }
      break;
  }
}

// Reads the packed form from the front of `rest_`; every read checks what is left first.
class Unpacker {
 public:
  explicit Unpacker(std::string_view bytes) : rest_(bytes) {}

  bool value(PropertyList& out, std::size_t depth) {
    unsigned char kind = 0;
    // Counts the values of the whole list, containers included, before reading the kind. The kind
    // is checked before the cast, and Dictionary has to stay the last enumerator, or later kinds
    // would be refused.
    if (++values_ > kMaxPropertyListValues || !number(kind) ||
        kind > static_cast<int>(Kind::Dictionary)) {
      return false;
    }
    out.kind = static_cast<Kind>(kind);
    switch (out.kind) {
      case Kind::String:
      case Kind::Data:
        return text(out.string);
      case Kind::Boolean: {
        unsigned char flag = 0;
        if (!number(flag) || flag > 1) return false;
        out.boolean = flag == 1;
        return true;
      }
      case Kind::Integer:
        return number(out.integer);
      case Kind::Real:
        return number(out.real);
      case Kind::Date:
        return true;
      case Kind::Array:
        return items(depth, 1, out.array,
                     [&](PropertyList& item) { return value(item, depth + 1); });
      case Kind::Dictionary:
        // An entry holds at least its key's length and its value's kind.
        return items(depth, sizeof(std::uint32_t) + 1, out.dictionary,
                     [&](PropertyList::Entry& entry) {
                       return text(entry.key) && value(entry.value, depth + 1);
                     });
    }
    return false;
  }

  bool atEnd() const { return rest_.empty(); }

 private:
  template <class Number>
  bool number(Number& number) {
    if (rest_.size() < sizeof number) return false;
    // Copied because a number may start at any offset, where a direct read could be misaligned.
    std::memcpy(&number, rest_.data(), sizeof number);
    rest_.remove_prefix(sizeof number);
    return true;
  }

  bool text(std::string& out) {
    std::uint32_t length = 0;
    if (!number(length) || rest_.size() < length) return false;
    out.assign(rest_.data(), length);
    rest_.remove_prefix(length);
    return true;
  }

  // A count of entries, each at least `smallest` bytes long, so that no count reserves more
  // than the bytes that are left could hold.
  template <class Entry, class Read>
  bool items(std::size_t depth, std::size_t smallest, std::vector<Entry>& entries, Read read) {
    std::uint32_t count = 0;
    // The outermost container has depth 0, so exactly kMaxPropertyListNesting levels pass. With 12
    // bytes left a dictionary, at 5 bytes an entry, may claim 12 / 5 = 2 entries; a count of 3 is
    // refused. Dividing also avoids the overflow a product could have.
    if (depth >= kMaxPropertyListNesting || !number(count) || count > rest_.size() / smallest) {
      return false;
    }
    // Room made ahead for the entries of any real list, never for what a count only claims.
    entries.reserve(std::min<std::uint32_t>(count, 1024));
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!read(entries.emplace_back())) return false;
    }
    return true;
  }

  std::string_view rest_;
  std::size_t values_ = 0;
};

}  // namespace

std::string packPropertyList(const PropertyList& value) {
  std::string out;
  pack(value, out);
  return out;
}

std::optional<PropertyList> unpackPropertyList(std::string_view bytes) {
  Unpacker unpacker(bytes);
  PropertyList value;
  // A failed read may leave value half filled, so it is dropped; the end is tested only after the
  // value has been read.
  if (!unpacker.value(value, 0) || !unpacker.atEnd()) return std::nullopt;
  return value;
}

}  // namespace formats
