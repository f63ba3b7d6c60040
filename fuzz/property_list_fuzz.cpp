// Property list reading: any bytes either give a value within the depth and size bounds or a
// reason; a value read comes back the same from libplist's binary and XML writers (so the
// launcher's own checks never refuse a list that is within the bounds); and a bundle whose
// Info.plist holds the bytes answers every setting as a model of the accessors says.

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "formats/property_list.h"
#include "formats/property_list_shape.h"
#include "fuzz/support.h"
#include "launch/bundle.h"
#include "platform/file_system.h"

namespace {

using formats::PropertyList;
using Kind = PropertyList::Kind;

// The bounds the reader promises: containers nested at most this deep, and at most this many
// values in the tree as read (a value shared in the file counted at each place it appears).
constexpr std::size_t kMaxDepth = 512;
constexpr std::size_t kMaxValues = 1'000'000;
constexpr std::size_t kMaxRoundTripValues = 20'000;

struct Shape {
  std::size_t depth = 0;  // containers on the deepest path
  std::size_t values = 0;
  bool nulInText = false;
  bool utf8 = true;  // every string and key is valid UTF-8
};

// Walks without recursion: a value that breaks the depth bound must not overflow this stack.
Shape shapeOf(const PropertyList& root) {
  Shape shape;
  std::vector<std::pair<const PropertyList*, std::size_t>> pending = {{&root, 1}};
  while (!pending.empty() && shape.values <= kMaxValues) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    ++shape.values;
    if (value->kind == Kind::String) {
      shape.nulInText |= value->string.find('\0') != std::string::npos;
      shape.utf8 &= base::isValidUtf8(value->string);
    }
    if (value->kind == Kind::Array || value->kind == Kind::Dictionary) {
      shape.depth = std::max(shape.depth, depth);
    }
    for (const PropertyList& item : value->array) pending.emplace_back(&item, depth + 1);
    for (const PropertyList::Entry& entry : value->dictionary) {
      shape.nulInText |= entry.key.find('\0') != std::string::npos;
      shape.utf8 &= base::isValidUtf8(entry.key);
      pending.emplace_back(&entry.value, depth + 1);
    }
  }
  return shape;
}

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

plist_t toPlist(const PropertyList& value) {
  switch (value.kind) {
    case Kind::String:
      return plist_new_string(value.string.c_str());
    case Kind::Boolean:
      return plist_new_bool(value.boolean);
    case Kind::Integer:
      return plist_new_uint(static_cast<std::uint64_t>(value.integer));
    case Kind::Real:
      return plist_new_real(value.real);
    case Kind::Date:
      return plist_new_date(0, 0);
    case Kind::Data:
      return plist_new_data(value.string.data(), value.string.size());
    case Kind::Array: {
      plist_t array = plist_new_array();
      for (const PropertyList& item : value.array) plist_array_append_item(array, toPlist(item));
      return array;
    }
    case Kind::Dictionary: {
      plist_t dictionary = plist_new_dict();
      for (const PropertyList::Entry& entry : value.dictionary) {
        plist_dict_set_item(dictionary, entry.key.c_str(), toPlist(entry.value));
      }
      return dictionary;
    }
  }
  return plist_new_string("");
}

bool sameReal(double left, double right, bool exact) {
  if (std::isnan(left) || std::isnan(right)) return std::isnan(left) && std::isnan(right);
  if (exact) return std::memcmp(&left, &right, sizeof left) == 0;
  return left == right;
}

// Dates are kept as a kind only; an XML real may lose the sign of a zero.
bool same(const PropertyList& left, const PropertyList& right, bool exactReals) {
  if (left.kind != right.kind) return false;
  switch (left.kind) {
    case Kind::String:
    case Kind::Data:
      return left.string == right.string;
    case Kind::Boolean:
      return left.boolean == right.boolean;
    case Kind::Integer:
      return left.integer == right.integer;
    case Kind::Real:
      return sameReal(left.real, right.real, exactReals);
    case Kind::Date:
      return true;
    case Kind::Array:
      if (left.array.size() != right.array.size()) return false;
      for (std::size_t i = 0; i < left.array.size(); ++i) {
        if (!same(left.array[i], right.array[i], exactReals)) return false;
      }
      return true;
    case Kind::Dictionary:
      if (left.dictionary.size() != right.dictionary.size()) return false;
      for (std::size_t i = 0; i < left.dictionary.size(); ++i) {
        if (left.dictionary[i].key != right.dictionary[i].key ||
            !same(left.dictionary[i].value, right.dictionary[i].value, exactReals)) {
          return false;
        }
      }
      return true;
  }
  return false;
}

// libplist keeps one entry per key: a list read with a key twice has no such writing.
bool hasRepeatedKey(const PropertyList& value) {
  for (std::size_t i = 0; i < value.dictionary.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      if (value.dictionary[i].key == value.dictionary[k].key) return true;
    }
    if (hasRepeatedKey(value.dictionary[i].value)) return true;
  }
  for (const PropertyList& item : value.array) {
    if (hasRepeatedKey(item)) return true;
  }
  return false;
}

void expectRoundTrip(const PropertyList& value, bool binary) {
  Plist written(toPlist(value));
  char* bytes = nullptr;
  std::uint32_t length = 0;
  if (binary) {
    plist_to_bin(written.get(), &bytes, &length);
  } else {
    plist_to_xml(written.get(), &bytes, &length);
  }
  std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  free(bytes);
  base::Result<PropertyList> back = formats::parsePropertyList(text);
  const char* form = binary ? "binary" : "XML";
  fuzz::expect(bool(back), std::string("a list within the bounds reads back from ") + form,
               (back ? std::string() : back.failure().reason) + "\n" + fuzz::printable(text));
  fuzz::expect(same(value, *back, binary), std::string("the ") + form + " form reads back the same",
               fuzz::printable(text));
}

// Foundation's boolValue: blanks, a sign, zeros, then Y, y, T, t or a digit 1-9.
bool modelBoolValue(const PropertyList& value) {
  switch (value.kind) {
    case Kind::Boolean:
      return value.boolean;
    case Kind::Integer:
      return value.integer != 0;
    case Kind::Real:
      return value.real != 0 && !std::isnan(value.real);
    case Kind::String: {
      std::size_t i = value.string.find_first_not_of(" \t\r\n");
      if (i == std::string::npos) return false;
      if (value.string[i] == '+' || value.string[i] == '-') ++i;
      i = value.string.find_first_not_of('0', i);
      if (i == std::string::npos) return false;
      return std::string_view("YyTt123456789").find(value.string[i]) != std::string_view::npos;
    }
    default:
      return false;
  }
}

const PropertyList* modelFind(const PropertyList& dictionary, const std::string& key) {
  for (const PropertyList::Entry& entry : dictionary.dictionary) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

void expectSettings(const launch::Bundle& bundle, const PropertyList& info) {
  std::vector<std::string> keys = {"JVMMainClassName", "JVMOptions", "JVMDefaultOptions",
                                   "IgnorePSN", "CFBundleIdentifier"};
  for (std::size_t i = 0; i < info.dictionary.size() && i < 16; ++i) {
    keys.push_back(info.dictionary[i].key);
  }
  for (const std::string& key : keys) {
    const PropertyList* value = modelFind(info, key);
    std::string where = "key " + fuzz::printable(key);
    fuzz::expect(bundle.hasSetting(key) == (value != nullptr), "hasSetting follows the model",
                 where);
    fuzz::expect(bundle.boolSetting(key) == (value != nullptr && modelBoolValue(*value)),
                 "boolSetting follows boolValue", where);

    std::optional<std::string> string;
    if (value != nullptr && value->kind == Kind::String) string = value->string;
    fuzz::expect(bundle.stringSetting(key) == string, "stringSetting follows the model", where);

    std::optional<std::vector<std::string>> strings;
    if (value != nullptr && value->kind == Kind::Array) {
      strings.emplace();
      for (const PropertyList& item : value->array) {
        if (item.kind == Kind::String) strings->push_back(item.string);
      }
    }
    fuzz::expect(bundle.stringArraySetting(key) == strings, "stringArraySetting follows the model",
                 where);

    std::optional<std::vector<std::pair<std::string, std::string>>> entries;
    if (value != nullptr && value->kind == Kind::Dictionary) {
      entries.emplace();
      for (const PropertyList::Entry& entry : value->dictionary) {
        if (entry.value.kind == Kind::String) entries->emplace_back(entry.key, entry.value.string);
      }
    }
    fuzz::expect(bundle.stringDictionarySetting(key) == entries,
                 "stringDictionarySetting follows the model", where);
  }
}

void expectBundle(std::string_view bytes, const base::Result<PropertyList>& parsed) {
  static const std::string path = fuzz::scratchFolder() + "/Fuzz.app";
  fuzz::writeFile(path + "/Contents/Info.plist", bytes);
  launch::Bundle bundle = launch::Bundle::atPath(path);
  bool usable = parsed && parsed->kind == Kind::Dictionary;
  fuzz::expect(bundle.infoDictionaryError().has_value() == !usable,
               "the bundle reports exactly the lists it cannot use",
               bundle.infoDictionaryError().value_or("(no error)"));
  if (!usable) {
    fuzz::expect(bundle.infoDictionary().kind == Kind::Dictionary &&
                     bundle.infoDictionary().dictionary.empty(),
                 "a bundle whose list cannot be used has no settings");
    return;
  }
  fuzz::expect(same(bundle.infoDictionary(), *parsed, true), "the bundle holds the list read");
  expectSettings(bundle, *parsed);
}

// A file past the reading limit is refused before it is read, whatever it starts with.
void expectTooLarge(std::string_view bytes) {
  static const std::string path = fuzz::scratchFolder() + "/Large.app";
  fuzz::writeFile(path + "/Contents/Info.plist", bytes);
  fuzz::extendFile(path + "/Contents/Info.plist", platform::kFileSizeLimit + 1 + bytes.size());
  launch::Bundle bundle = launch::Bundle::atPath(path);
  fuzz::expect(
      bundle.infoDictionaryError().value_or("").find("larger than 1 MiB") != std::string::npos,
      "an Info.plist past 1 MiB is refused, naming the limit",
      bundle.infoDictionaryError().value_or("(no error)"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  base::Result<PropertyList> parsed = formats::parsePropertyList(bytes);
  // The check before the parser does work linear in the file: a few steps per byte at most.
  formats::PropertyListShape check = formats::checkPropertyListShape(bytes);
  fuzz::expect(check.steps <= 4 * size + 64, "the shape check's work is linear in the file",
               std::to_string(check.steps) + " steps for " + std::to_string(size) + " bytes");
  fuzz::expect(!(check.refusal && parsed), "a list the shape check refuses is not read",
               check.refusal.value_or(""));
  if (!parsed) {
    fuzz::expect(!parsed.failure().reason.empty(), "a list that is not read has a reason");
  } else {
    Shape shape = shapeOf(*parsed);
    fuzz::expect(shape.depth <= kMaxDepth, "no list read nests deeper than 512",
                 std::to_string(shape.depth) + " levels");
    fuzz::expect(shape.values <= kMaxValues, "no list read holds more than 1,000,000 values");
    fuzz::expect(!shape.nulInText, "no string or key read holds a NUL");
    // libplist's writers cannot spell a repeated key or text that is not UTF-8 (an XML list
    // may hold such bytes) as they were read. A tree that a few shared objects make large takes
    // the writers seconds, and is left out.
    if (shape.utf8 && shape.values <= kMaxRoundTripValues && !hasRepeatedKey(*parsed)) {
      expectRoundTrip(*parsed, true);
      expectRoundTrip(*parsed, false);
    }
  }
  expectBundle(bytes, parsed);
  if (size % 32 == 7) expectTooLarge(bytes);
  return 0;
}
