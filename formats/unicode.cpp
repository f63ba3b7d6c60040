/*
 * Converts text between UTF-8 and UTF-16. Going to UTF-8 is strict: one unpaired surrogate makes
 * the whole result absent. Going to UTF-16 is lossy: bytes that do not decode become U+FFFD and
 * the rest is kept.
 */
#include "formats/unicode.h"

namespace formats {

void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    // U+20AC, for example, splits into 4, 6 and 6 bits and gives E2 82 AC.
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

std::optional<std::string> utf8FromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t point = units[i];
    if (base::isLowSurrogate(point)) return std::nullopt;
    if (base::isHighSurrogate(point)) {
      if (i + 1 >= units.size() || !base::isLowSurrogate(units[i + 1])) return std::nullopt;
      // D83D and DE00 combine to U+1F600; the increment steps over the low half, which would
      // otherwise be met alone and refused.
      point = combineSurrogates(point, units[++i]);
    }
    appendUtf8(out, point);
  }
  return out;
}

std::u16string utf16FromUtf8Lossy(std::string_view text) {
  std::u16string units;
  std::size_t length;
  // decodeUtf8 sets length in the body, before the increment reads it.
  for (std::size_t i = 0; i < text.size(); i += length) {
    std::optional<char32_t> point = base::decodeUtf8(text, i, length);
    if (!point) {
      units += u'\uFFFD';
    } else if (*point >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((*point - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((*point - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(*point);
    }
  }
  return units;
}

}  // namespace formats
