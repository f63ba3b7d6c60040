#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace formats {

/// No real property list nests deeper; libplist frees a list by recursion, and so does the
/// conversion descend, one level at a time.
constexpr std::size_t kMaxPropertyListNesting = 512;

/// The most values a list may expand to, every shared object of a binary list counted at each
/// place it appears: libplist builds that expanded tree in full.
constexpr std::size_t kMaxPropertyListValues = 1'000'000;

/// What the shape check found: why the list is refused (absent when it may be handed to the
/// parser), and the work the check did: for a binary list the objects visited, references
/// followed and string bytes scanned, for an XML list the bytes scanned.
struct PropertyListShape {
  std::optional<std::string> refusal;
  std::size_t steps = 0;
};

/// Walks an XML or binary property list as libplist reads it, without building it: refuses a
/// list that nests deeper than kMaxPropertyListNesting, refers back to itself, expands to more
/// than kMaxPropertyListValues values, holds a string with a NUL character, or (binary) cannot
/// be walked at all. The work is linear in the size of the file.
PropertyListShape checkPropertyListShape(std::string_view bytes);

}  // namespace formats
