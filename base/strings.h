#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

/// The string and path operations the launcher relies on. All of them are exact and
/// case-sensitive, and work on UTF-8 bytes.
namespace base {

/// Joins two paths with exactly one separator and drops a trailing one:
/// "/a/" + "b/" gives "/a/b", "/a" + "/jre/x" gives "/a/jre/x"; an empty name leaves the path.
std::string appendingPathComponent(std::string_view path, std::string_view component);

/// The folder of a path: the text before its last "/" (trailing ones left out), "/" for a path
/// right below the root, and "." for a bare name: "/a" for "/a/b/".
std::string folderOf(std::string_view path);

/// The last part of a path, after its last "/" (trailing ones left out): "b" for "/a/b/".
std::string lastPathComponent(std::string_view path);

/// Whether the text can stand as one file or folder name inside a folder: not empty, not "." or
/// "..", without a "/" or a NUL.
bool isPlainFileName(std::string_view name);

/// The pieces one after the other, in a string made with one allocation.
std::string concatenated(std::initializer_list<std::string_view> pieces);

bool hasSuffix(std::string_view text, std::string_view suffix);
bool hasPrefix(std::string_view text, std::string_view prefix);
bool contains(std::string_view text, std::string_view piece);

/// The position of the first occurrence of `piece`, or absent.
std::optional<std::size_t> rangeOf(std::string_view text, std::string_view piece);

/// The text from `index` on; the failure FailureKind::Range ("NSRangeException") when `index` lies
/// past the end.
Result<std::string> substringFromIndex(std::string_view text, std::size_t index);

/// The first `index` bytes; the failure FailureKind::Range ("NSRangeException") when `index` lies
/// past the end.
Result<std::string> substringToIndex(std::string_view text, std::size_t index);

/// Every occurrence of `target` replaced by `replacement`; the inserted text is not searched again.
std::string replacingOccurrences(std::string_view text, std::string_view target,
                                 std::string_view replacement);

/// Each target replaced by its replacement in one pass over the original text, so that text
/// one replacement brings in is never searched for another target. Where two targets start at
/// the same place, the first listed wins.
struct Replacement {
  std::string_view target;
  std::string_view replacement;
};
std::string replacingOccurrences(std::string_view text,
                                 std::initializer_list<Replacement> replacements);

/// Both replacements, appended to `out`: a caller that expands many texts reuses one buffer.
void appendReplacingOccurrences(std::string& out, std::string_view text, std::string_view target,
                                std::string_view replacement);
void appendReplacingOccurrences(std::string& out, std::string_view text,
                                std::initializer_list<Replacement> replacements);

/// The text without white space and line breaks (ASCII and Unicode) at both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

/// Byte-wise three-way comparison: -1, 0 or 1.
int compare(std::string_view left, std::string_view right);

/// Reads a leading decimal number as `intValue` does: white space skipped, an optional sign,
/// the digits up to the first other character; 0 when there are none; saturated at the int range.
int intValue(std::string_view text);

/// The value of a hexadecimal digit (either case), or -1 for any other character.
int hexDigitValue(char c);

constexpr bool isHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool isLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

/// The code point whose UTF-8 sequence starts at `at`, or absent when that sequence is not valid
/// UTF-8 (an overlong form, a surrogate, a value past U+10FFFF, a stray or missing continuation
/// byte). `length` receives the sequence's byte count, or 1 when it is not valid (0 past the end).
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t at, std::size_t& length);

/// True when the bytes are valid UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace base
