#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/strings.h"

/// Conversions between UTF-8 and UTF-16, shared by the string table and preferences code.
namespace formats {

/// Appends the UTF-8 form of a code point no larger than U+10FFFF.
void appendUtf8(std::string& out, char32_t point);

/// The code point that a high and a low surrogate stand for together.
constexpr char32_t combineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

/// UTF-16 code units as UTF-8; absent when a surrogate lacks its partner.
std::optional<std::string> utf8FromUtf16(std::u16string_view units);

/// UTF-8 as UTF-16 code units; every byte that starts no valid sequence becomes one U+FFFD.
std::u16string utf16FromUtf8Lossy(std::string_view text);

}  // namespace formats
