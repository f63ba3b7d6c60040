/*
 * Turns a PropertyList into XML text by way of libplist. toNode first rebuilds the value as a tree
 * of library nodes, calling itself for array and dictionary entries; xmlPropertyList then has that
 * tree serialised, copies the text out and frees both the tree and the buffer.
 */
#include <plist/plist.h>

#include <cstdlib>
#include <memory>

#include "formats/property_list.h"

// Writing is the tool's alone: the launcher only reads, through the library it loads itself.
namespace formats {
namespace {

plist_t toNode(const PropertyList& value) {
  switch (value.kind) {
    case PropertyList::Kind::String:
      return plist_new_string(value.string.c_str());
    case PropertyList::Kind::Boolean:
      return plist_new_bool(value.boolean ? 1 : 0);
    case PropertyList::Kind::Integer:
      return plist_new_uint(static_cast<uint64_t>(value.integer));
    case PropertyList::Kind::Real:
      return plist_new_real(value.real);
    case PropertyList::Kind::Date:
      return plist_new_date(0, 0);
    case PropertyList::Kind::Data:
      return plist_new_data(value.string.data(), value.string.size());
    case PropertyList::Kind::Array: {
      plist_t array = plist_new_array();
      // The array takes ownership of each node appended, so freeing the root later frees them too.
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
  // Reached only when kind matches no case above.
  return plist_new_string("");
}

}  // namespace

std::string xmlPropertyList(const PropertyList& value) {
  std::unique_ptr<void, decltype(&plist_free)> node(toNode(value), &plist_free);
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node.get(), &xml, &length);
  // Without a buffer from the library the result is an empty string.
  std::string text = xml != nullptr ? std::string(xml, length) : std::string();
  free(xml);
  return text;
}

}  // namespace formats
