#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/property_list.h"

namespace formats {

/// A property list in a compact form of the launcher's own, which one process writes and
/// another of the same executable reads back without any parser library: every value is its
/// kind, then its payload (a length-prefixed text, a number, or a count of entries that
/// follow). Numbers are in the machine's own byte order.
std::string packPropertyList(const PropertyList& value);

/// The list `packPropertyList` wrote, or absent when `bytes` are not such a list in full: cut
/// short, followed by more bytes, nested deeper than kMaxPropertyListNesting, or holding more
/// than kMaxPropertyListValues values. Any input is read in time linear in its size.
std::optional<PropertyList> unpackPropertyList(std::string_view bytes);

}  // namespace formats
