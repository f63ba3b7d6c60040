#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace formats {

/// A property list value. Dictionaries keep their entries in the order of the file.
struct PropertyList {
  enum class Kind { String, Boolean, Integer, Real, Date, Data, Array, Dictionary };
  struct Entry;

  Kind kind = Kind::String;
  std::string string;  // a string's text, or a data's bytes
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::vector<PropertyList> array;
  std::vector<Entry> dictionary;

  /// The entry of a dictionary under `key`, or null.
  const PropertyList* find(std::string_view key) const;

  /// The value read as Foundation's `boolValue` reads it.
  bool boolValue() const;

  /// The name of the kind, for messages ("string", "array", ...).
  static const char* kindName(Kind kind);
};

/// A dictionary entry. A named type rather than a pair: a pair holding the still incomplete
/// value type cannot stand in the value's own vector with every standard library.
struct PropertyList::Entry {
  std::string key;
  PropertyList value;
};

/// Parses an XML or binary property list; the failure gives the parser's reason.
base::Result<PropertyList> parsePropertyList(std::string_view bytes);

/// The value as an XML property list, written by libplist. Dictionaries keep their order.
/// Dates are written as the epoch; the launcher never writes one.
std::string xmlPropertyList(const PropertyList& value);

}  // namespace formats
