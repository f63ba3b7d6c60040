/*
 * Reads XML or binary property lists into PropertyList trees and writes such trees back as XML,
 * with libplist doing the parsing and formatting. Reading takes three steps in a fixed order: the
 * shape check refuses what libplist can't be given, libplist builds its node tree, and Converter
 * copies that tree into values that own their contents. The nodes can therefore be freed as soon
 * as the parse returns. Writing goes the other way through toNode. A list that is refused at any
 * step gives an error text and no value.
 */
#include "platform/property_list.h"

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "platform/property_list_shape.h"

namespace platform {
namespace {

// plist_free releases a node with everything below it, so only a root may be held by this deleter.
struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// Converts libplist's tree with the nesting limit of its own: the shape check walks beside
// libplist's reader, and this bounds the recursion even where the two should read a list apart.
class Converter {
 public:
  // `depth` counts the containers above the node, 0 for the root. A failure anywhere below sets
  // error_ once and comes back up as nullopt through every level, dropping what was built so far.
  std::optional<PropertyList> convert(plist_t node, std::size_t depth) {
    PropertyList value;
    switch (plist_get_node_type(node)) {
      case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        value.kind = PropertyList::Kind::Boolean;
        value.boolean = flag != 0;
        break;
      }
      case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        value.kind = PropertyList::Kind::Integer;
        // Keeps the 64 bits as they are: 18446744073709551615 becomes -1, and toNode's cast back
        // restores the same bits.
        value.integer = static_cast<std::int64_t>(number);
        break;
      }
      case PLIST_REAL:
        value.kind = PropertyList::Kind::Real;
        plist_get_real_val(node, &value.real);
        break;
      case PLIST_STRING: {
        // Read with its length: the getter that copies the text stops the process when the text
        // holds a NUL character.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        // strlen stops at the first NUL, so a difference from the stored length reveals one:
        // "a\0b" has length 3 but strlen gives 1.
        if (text == nullptr || std::strlen(text) != length) return fail(kNulCharacter);
        // This case sets no kind and relies on the one a new PropertyList starts with.
        value.string.assign(text, length);
        break;
      }
      case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        value.kind = PropertyList::Kind::Data;
        // Copied by length, so zero bytes in the data survive. The buffer belongs to the caller
        // and is freed below.
        if (bytes != nullptr) value.string.assign(bytes, length);
        free(bytes);
        break;
      }
      case PLIST_DATE:
        value.kind = PropertyList::Kind::Date;
        break;
      case PLIST_ARRAY:
        value.kind = PropertyList::Kind::Array;
        // Tested before descending. With a limit of 3, containers at depths 0, 1 and 2 pass and
        // one at depth 3 is refused, the same count as the shape check keeps.
        if (depth >= kMaxPropertyListNesting) return fail(kTooDeep);
        for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
          std::optional<PropertyList> item = convert(plist_array_get_item(node, i), depth + 1);
          if (!item) return std::nullopt;
          value.array.push_back(std::move(*item));
        }
        break;
      case PLIST_DICT:
        value.kind = PropertyList::Kind::Dictionary;
        if (depth >= kMaxPropertyListNesting) return fail(kTooDeep);
        if (!convertEntries(node, depth, value.dictionary)) return std::nullopt;
        break;
      default:
        // Keys and UIDs never stand as values in the files the launcher reads.
        value.kind = PropertyList::Kind::Data;
        break;
    }
    return value;
  }

  const std::string& error() const { return error_; }

 private:
  static constexpr const char* kTooDeep =
      "the property list nests too deeply, or refers back to itself";
  static constexpr const char* kNulCharacter =
      "the property list holds a string with a NUL character";

  // Lets a case record its reason and refuse in one return statement.
  std::nullopt_t fail(const char* reason) {
    error_ = reason;
    return std::nullopt;
  }

  // Appends the entries in the order libplist yields them. False means that a nested convert has
  // already set error_.
  bool convertEntries(plist_t node, std::size_t depth, std::vector<PropertyList::Entry>& entries) {
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    // The iterator is a plain allocation that the caller frees; the owner covers the early return
    // too.
    std::unique_ptr<void, decltype(&free)> owner(iterator, &free);
    for (;;) {
      char* key = nullptr;
      plist_t item = nullptr;
      // The key is a copy to be freed on each round, while the item still belongs to the
      // dictionary. At the end both stay null, so an empty dictionary stops on the first round.
      plist_dict_next_item(node, iterator, &key, &item);
      std::unique_ptr<char, decltype(&free)> keyOwner(key, &free);
      if (item == nullptr) return true;
      std::optional<PropertyList> value = convert(item, depth + 1);
      if (!value) return false;
      entries.push_back({key != nullptr ? key : "", std::move(*value)});
    }
  }

  std::string error_;
};

}  // namespace

// Searches in order, so the first of several equal keys wins. The result points into this value
// and lasts only while its dictionary is left unchanged.
const PropertyList* PropertyList::find(std::string_view key) const {
  for (const auto& [name, value] : dictionary) {
    if (name == key) return &value;
  }
  return nullptr;
}

bool PropertyList::boolValue() const {
  switch (kind) {
    case Kind::Boolean:
      return boolean;
    case Kind::Integer:
      return integer != 0;
    case Kind::Real:
      // NaN compares unequal to 0, so without its own test it would count as true.
      return real != 0 && !std::isnan(real);
    // Skips blanks, one sign and leading zeros, then decides by the next character alone. " -007"
    // comes down to "7" and is true; "0.5" comes down to ".5" and is false; "+-1" keeps its second
    // sign and is false.
    case Kind::String: {
      std::string_view text = string;
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t' ||
                               text.front() == '\n' || text.front() == '\r')) {
        text.remove_prefix(1);
      }
      if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
      while (!text.empty() && text.front() == '0') text.remove_prefix(1);
      // Nothing is left of an empty text or of "000".
      if (text.empty()) return false;
      char c = text.front();
      return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default:
      return false;
  }
}

const char* PropertyList::kindName(Kind kind) {
  switch (kind) {
    case Kind::String:
      return "string";
    case Kind::Boolean:
      return "boolean";
    case Kind::Integer:
      return "integer";
    case Kind::Real:
      return "real";
    case Kind::Date:
      return "date";
    case Kind::Data:
      return "data";
    case Kind::Array:
      return "array";
    case Kind::Dictionary:
      return "dictionary";
  }
  // Reached only by a kind that no case names. Having no default lets the compiler warn when a new
  // kind is added.
  return "value";
}

// `error` is written only on failure, so the returned optional, not the text, tells whether the
// parse worked.
std::optional<PropertyList> parsePropertyList(std::string_view bytes, std::string& error) {
  // libplist takes a 32-bit length: without this test the cast below would cut a file of 2^32 + 5
  // bytes down to 5.
  if (bytes.size() > UINT32_MAX) {
    error = "the file is too large";
    return std::nullopt;
  }
  // libplist descends and expands shared objects without a bound, and stops the process on
  // some damaged strings: the list is walked first, as libplist would read it.
  if (PropertyListShape shape = checkPropertyListShape(bytes); shape.refusal) {
    error = *shape.refusal;
    return std::nullopt;
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  PlistHandle owner(root);
  if (root == nullptr) {
    // An empty file gets this far because the shape check's XML scan finds nothing in it to
    // refuse.
    error = bytes.empty() ? "the file is empty"
                          : "the file is not a well-formed XML or binary property list";
    return std::nullopt;
  }
  Converter converter;
  std::optional<PropertyList> converted = converter.convert(root, 0);
  if (!converted) error = converter.error();
  return converted;
}

}  // namespace platform

namespace platform {
namespace {

// The caller owns the returned node. Appending or setting a child hands it to its container, so
// freeing the root frees the whole tree.
plist_t toNode(const PropertyList& value) {
  switch (value.kind) {
    case PropertyList::Kind::String:
      // Passed as a C string, so the text ends at its first NUL; strings that come from convert
      // hold none.
      return plist_new_string(value.string.c_str());
    case PropertyList::Kind::Boolean:
      return plist_new_bool(value.boolean ? 1 : 0);
    case PropertyList::Kind::Integer:
      return plist_new_uint(static_cast<uint64_t>(value.integer));
    case PropertyList::Kind::Real:
      return plist_new_real(value.real);
    case PropertyList::Kind::Date:
      // convert keeps only the kind of a date, so there is no time to write and each date gets the
      // same fixed value.
      return plist_new_date(0, 0);
    case PropertyList::Kind::Data:
      return plist_new_data(value.string.data(), value.string.size());
    case PropertyList::Kind::Array: {
      plist_t array = plist_new_array();
      for (const PropertyList& entry : value.array) plist_array_append_item(array, toNode(entry));
      return array;
    }
    case PropertyList::Kind::Dictionary: {
      plist_t dictionary = plist_new_dict();
      for (const auto& [key, entry] : value.dictionary) {
        plist_dict_set_item(dictionary, key.c_str(), toNode(entry));
      }
      return dictionary;
    }
  }
  return plist_new_string("");
}

}  // namespace

std::string xmlPropertyList(const PropertyList& value) {
  PlistHandle node(toNode(value));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node.get(), &xml, &length);
  // Copied before the free below, since the buffer comes from libplist. When it gives none, the
  // result is an empty string.
  std::string text = xml != nullptr ? std::string(xml, length) : std::string();
  free(xml);
  return text;
}

}  // namespace platform
