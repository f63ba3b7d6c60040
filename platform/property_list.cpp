#include "platform/property_list.h"

#include <plist/plist.h>

#include <cmath>
#include <memory>

namespace platform {
namespace {

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

PropertyList convert(plist_t node) {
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
      value.integer = static_cast<std::int64_t>(number);
      break;
    }
    case PLIST_REAL:
      value.kind = PropertyList::Kind::Real;
      plist_get_real_val(node, &value.real);
      break;
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      value.string = text != nullptr ? text : "";
      free(text);
      break;
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      value.kind = PropertyList::Kind::Data;
      if (bytes != nullptr) value.string.assign(bytes, length);
      free(bytes);
      break;
    }
    case PLIST_DATE:
      value.kind = PropertyList::Kind::Date;
      break;
    case PLIST_ARRAY:
      value.kind = PropertyList::Kind::Array;
      for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
        value.array.push_back(convert(plist_array_get_item(node, i)));
      }
      break;
    case PLIST_DICT: {
      value.kind = PropertyList::Kind::Dictionary;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        if (item == nullptr) {
          free(key);
          break;
        }
        value.dictionary.emplace_back(key != nullptr ? key : "", convert(item));
        free(key);
      }
      free(iterator);
      break;
    }
    default:
      // Keys and UIDs never stand as values in the files the launcher reads.
      value.kind = PropertyList::Kind::Data;
      break;
  }
  return value;
}

// The property list parser descends once per level of nesting: a list nested deeper than any
// real one, or a binary list whose containers refer back to themselves, is refused up front.
constexpr std::size_t kMaxNesting = 512;

bool xmlNestingWithinLimit(std::string_view text) {
  std::size_t depth = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    std::string_view rest = text.substr(at + 1);
    if (rest.starts_with("!--")) {
      std::size_t end = text.find("-->", at);
      if (end == std::string_view::npos) return true;
      at = end;
      continue;
    }
    bool closing = rest.starts_with('/');
    if (closing) rest.remove_prefix(1);
    std::size_t nameLength = rest.starts_with("array") ? 5 : rest.starts_with("dict") ? 4 : 0;
    if (nameLength == 0 || rest.size() == nameLength) continue;
    char after = rest[nameLength];
    if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\n' &&
        after != '\r') {
      continue;
    }
    std::size_t end = rest.find('>');
    bool empty = end != std::string_view::npos && end > 0 && rest[end - 1] == '/';
    if (closing) {
      if (depth > 0) --depth;
    } else if (!empty && ++depth > kMaxNesting) {
      return false;
    }
  }
  return true;
}

std::uint64_t readBigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Walks the object graph of a binary list without recursion; false when it nests too deep or
// refers back to a container on its own path. A list too damaged to walk is left to the parser.
bool binaryNestingWithinLimit(std::string_view bytes) {
  constexpr std::size_t kTrailer = 32;
  if (bytes.size() < 8 + kTrailer) return true;
  std::size_t trailer = bytes.size() - kTrailer;
  std::size_t offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
  std::size_t refSize = static_cast<unsigned char>(bytes[trailer + 7]);
  std::uint64_t count = readBigEndian(bytes, trailer + 8, 8);
  std::uint64_t top = readBigEndian(bytes, trailer + 16, 8);
  std::uint64_t table = readBigEndian(bytes, trailer + 24, 8);
  if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8 || top >= count ||
      count > bytes.size() || table > trailer || count * offsetSize > trailer - table) {
    return true;
  }
  auto offsetOf = [&](std::uint64_t object) {
    return readBigEndian(bytes, table + object * offsetSize, offsetSize);
  };
  // The references an object holds: its first one's position and how many.
  auto references = [&](std::uint64_t object, std::size_t& first, std::uint64_t& number) {
    std::uint64_t at = offsetOf(object);
    if (at >= trailer) return false;
    unsigned char marker = static_cast<unsigned char>(bytes[at]);
    unsigned kind = marker >> 4;
    if (kind != 0xA && kind != 0xC && kind != 0xD) return false;
    number = marker & 0x0F;
    std::size_t start = at + 1;
    if (number == 0x0F) {
      if (start >= trailer) return false;
      unsigned char intMarker = static_cast<unsigned char>(bytes[start]);
      std::size_t size = std::size_t{1} << (intMarker & 0x0F);
      if ((intMarker >> 4) != 0x1 || size > 8 || start + 1 + size > trailer) return false;
      number = readBigEndian(bytes, start + 1, size);
      start += 1 + size;
    }
    if (kind == 0xD) number *= 2;
    if (number > (trailer - start) / refSize) return false;
    first = start;
    return true;
  };
  struct Frame {
    std::uint64_t object;
    std::size_t first;
    std::uint64_t number;
    std::uint64_t next;
  };
  std::vector<bool> onPath(count, false);
  std::vector<Frame> path;
  auto enter = [&](std::uint64_t object) {
    Frame frame{object, 0, 0, 0};
    if (!references(object, frame.first, frame.number)) return true;
    if (onPath[object] || path.size() >= kMaxNesting) return false;
    onPath[object] = true;
    path.push_back(frame);
    return true;
  };
  if (!enter(top)) return false;
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next == frame.number) {
      onPath[frame.object] = false;
      path.pop_back();
      continue;
    }
    std::uint64_t child = readBigEndian(bytes, frame.first + frame.next++ * refSize, refSize);
    if (child < count && !enter(child)) return false;
  }
  return true;
}

}  // namespace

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
      return real != 0 && !std::isnan(real);
    case Kind::String: {
      std::string_view text = string;
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t' ||
                               text.front() == '\n' || text.front() == '\r')) {
        text.remove_prefix(1);
      }
      if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
      while (!text.empty() && text.front() == '0') text.remove_prefix(1);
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
  return "value";
}

std::optional<PropertyList> parsePropertyList(std::string_view bytes, std::string& error) {
  if (bytes.size() > UINT32_MAX) {
    error = "the file is too large";
    return std::nullopt;
  }
  bool binary = bytes.starts_with("bplist00");
  if (!(binary ? binaryNestingWithinLimit(bytes) : xmlNestingWithinLimit(bytes))) {
    error = "the property list nests too deeply, or refers back to itself";
    return std::nullopt;
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  PlistHandle owner(root);
  if (root == nullptr) {
    error = bytes.empty() ? "the file is empty"
                          : "the file is not a well-formed XML or binary property list";
    return std::nullopt;
  }
  return convert(root);
}

}  // namespace platform

namespace platform {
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
  std::string text = xml != nullptr ? std::string(xml, length) : std::string();
  free(xml);
  return text;
}

}  // namespace platform
