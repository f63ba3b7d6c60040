#include "formats/property_list.h"

#include <dlfcn.h>
#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "formats/property_list_shape.h"
#include "platform/library_symbol.h"

namespace formats {
namespace {

// The reader's entry points, looked up in libplist when a list is first read: a launch whose
// settings were handed over by the first process never loads the library at all. Only the
// declarations of <plist/plist.h> are used here, and the library is the one they were built
// against (its soname comes from the build).
struct PlistLibrary {
  decltype(&plist_from_memory) fromMemory = nullptr;
  decltype(&plist_free) free = nullptr;
  decltype(&plist_get_node_type) nodeType = nullptr;
  decltype(&plist_get_bool_val) boolValue = nullptr;
  decltype(&plist_get_uint_val) uintValue = nullptr;
  decltype(&plist_get_real_val) realValue = nullptr;
  decltype(&plist_get_string_ptr) stringPointer = nullptr;
  decltype(&plist_get_data_val) dataValue = nullptr;
  decltype(&plist_array_get_size) arraySize = nullptr;
  decltype(&plist_array_new_iter) newArrayIterator = nullptr;
  decltype(&plist_array_next_item) nextArrayItem = nullptr;
  decltype(&plist_dict_new_iter) newIterator = nullptr;
  decltype(&plist_dict_next_item) nextItem = nullptr;
  std::string error;

  bool loaded() const { return error.empty(); }
};

const PlistLibrary& plistLibrary() {
  static const PlistLibrary library = [] {
    PlistLibrary found;
    void* handle = ::dlopen(LAUNCHER_PLIST_SONAME, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = ::dlerror();
      found.error = std::string("cannot load ") + LAUNCHER_PLIST_SONAME + ": " +
                    (reason != nullptr ? reason : "unknown reason");
      return found;
    }
    auto lookUp = [&](const char* name, auto& function) {
      if (!platform::lookUpSymbol(handle, name, function) && found.error.empty()) {
        found.error = std::string("libplist lacks ") + name;
      }
    };
    lookUp("plist_from_memory", found.fromMemory);
    lookUp("plist_free", found.free);
    lookUp("plist_get_node_type", found.nodeType);
    lookUp("plist_get_bool_val", found.boolValue);
    lookUp("plist_get_uint_val", found.uintValue);
    lookUp("plist_get_real_val", found.realValue);
    lookUp("plist_get_string_ptr", found.stringPointer);
    lookUp("plist_get_data_val", found.dataValue);
    lookUp("plist_array_get_size", found.arraySize);
    lookUp("plist_array_new_iter", found.newArrayIterator);
    lookUp("plist_array_next_item", found.nextArrayItem);
    lookUp("plist_dict_new_iter", found.newIterator);
    lookUp("plist_dict_next_item", found.nextItem);
    return found;
  }();
  return library;
}

struct PlistDeleter {
  void operator()(plist_t node) const { plistLibrary().free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// Converts libplist's tree with the nesting limit of its own: the shape check walks beside
// libplist's reader, and this bounds the recursion even where the two should read a list apart.
class Converter {
 public:
  explicit Converter(const PlistLibrary& plist) : plist_(plist) {}

  std::optional<PropertyList> convert(plist_t node, std::size_t depth) {
    PropertyList value;
    switch (plist_.nodeType(node)) {
      case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_.boolValue(node, &flag);
        value.kind = PropertyList::Kind::Boolean;
        value.boolean = flag != 0;
        break;
      }
      case PLIST_UINT: {
        uint64_t number = 0;
        plist_.uintValue(node, &number);
        value.kind = PropertyList::Kind::Integer;
        value.integer = static_cast<std::int64_t>(number);
        break;
      }
      case PLIST_REAL:
        value.kind = PropertyList::Kind::Real;
        plist_.realValue(node, &value.real);
        break;
      case PLIST_STRING: {
        // Read with its length: the getter that copies the text stops the process when the text
        // holds a NUL character.
        uint64_t length = 0;
        const char* text = plist_.stringPointer(node, &length);
        if (text == nullptr || std::strlen(text) != length) return fail(kNulCharacter);
        value.string.assign(text, length);
        break;
      }
      case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_.dataValue(node, &bytes, &length);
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
        if (depth >= kMaxPropertyListNesting) return fail(kTooDeep);
        value.array.reserve(plist_.arraySize(node));
        if (!convertItems(node, depth, value.array)) return std::nullopt;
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

  std::nullopt_t fail(const char* reason) {
    error_ = reason;
    return std::nullopt;
  }

  // Item by item with an iterator: libplist finds an item by its index by walking the list up
  // to it, which would make a long array take the square of its length.
  bool convertItems(plist_t node, std::size_t depth, std::vector<PropertyList>& items) {
    plist_array_iter iterator = nullptr;
    plist_.newArrayIterator(node, &iterator);
    std::unique_ptr<void, decltype(&free)> owner(iterator, &free);
    for (;;) {
      plist_t item = nullptr;
      plist_.nextArrayItem(node, iterator, &item);
      if (item == nullptr) return true;
      std::optional<PropertyList> value = convert(item, depth + 1);
      if (!value) return false;
      items.push_back(std::move(*value));
    }
  }

  bool convertEntries(plist_t node, std::size_t depth, std::vector<PropertyList::Entry>& entries) {
    plist_dict_iter iterator = nullptr;
    plist_.newIterator(node, &iterator);
    std::unique_ptr<void, decltype(&free)> owner(iterator, &free);
    for (;;) {
      char* key = nullptr;
      plist_t item = nullptr;
      plist_.nextItem(node, iterator, &key, &item);
      std::unique_ptr<char, decltype(&free)> keyOwner(key, &free);
      if (item == nullptr) return true;
      std::optional<PropertyList> value = convert(item, depth + 1);
      if (!value) return false;
      entries.push_back({key != nullptr ? key : "", std::move(*value)});
    }
  }

  const PlistLibrary& plist_;
  std::string error_;
};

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

base::Result<PropertyList> parsePropertyList(std::string_view bytes) {
  auto failed = [](std::string reason) {
    return base::Failure{base::FailureKind::Format, std::move(reason)};
  };
  if (bytes.size() > UINT32_MAX) return failed("the file is too large");
  // libplist descends and expands shared objects without a bound, and stops the process on
  // some damaged strings: the list is walked first, as libplist would read it.
  if (PropertyListShape shape = checkPropertyListShape(bytes); shape.refusal) {
    return failed(*shape.refusal);
  }
  const PlistLibrary& plist = plistLibrary();
  if (!plist.loaded()) return base::Failure{base::FailureKind::System, plist.error};
  plist_t root = nullptr;
  plist.fromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  PlistHandle owner(root);
  if (root == nullptr) {
    return failed(bytes.empty() ? "the file is empty"
                                : "the file is not a well-formed XML or binary property list");
  }
  Converter converter(plist);
  std::optional<PropertyList> converted = converter.convert(root, 0);
  if (!converted) return failed(converter.error());
  return std::move(*converted);
}

}  // namespace formats
