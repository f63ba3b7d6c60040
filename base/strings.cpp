/*
 * Provides path, search, replacement, trimming, number and UTF-8 helpers that work on string views
 * and return new strings or append to the caller's. Positions and lengths are counted in bytes,
 * not characters. Trimming and validation both rest on decodeUtf8, whose reported length tells
 * them how far to move. The replacing functions that return a string are thin wrappers around the
 * appending ones.
 */
#include "base/strings.h"

#include <climits>
#include <vector>

namespace base {

// Slashes are stripped from both sides of the joint, but a path of "/" keeps its one, so "/" + "a"
// gives "/a". An empty path adds no separator: "" + "/a" gives the relative "a".
std::string appendingPathComponent(std::string_view path, std::string_view component) {
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  while (!component.empty() && component.back() == '/') component.remove_suffix(1);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::string joined;
  joined.reserve(path.size() + 1 + component.size());
  joined += path;
  if (component.empty()) return joined;
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += component;
  return joined;
}

std::string folderOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The only slash left is the leading one, so "/a" has "/" as its folder rather than an empty
  // text.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  // A path of one character is returned whole, which keeps "/" as its own last part.
  return std::string(slash == std::string_view::npos || path.size() == 1 ? path
                                                                         : path.substr(slash + 1));
}

bool isPlainFileName(std::string_view name) {
  // The explicit length 2 brings the NUL into the set; without it the literal would end at the
  // "/".
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string concatenated(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text += piece;
  return text;
}

// An empty suffix never matches, unlike with ends_with. hasPrefix, contains and rangeOf treat an
// empty argument the same way.
bool hasSuffix(std::string_view text, std::string_view suffix) {
  return !suffix.empty() && text.ends_with(suffix);
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.starts_with(prefix);
}

bool contains(std::string_view text, std::string_view piece) {
  return !piece.empty() && text.find(piece) != std::string_view::npos;
}

std::optional<std::size_t> rangeOf(std::string_view text, std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::size_t position = text.find(piece);
  if (position == std::string_view::npos) return std::nullopt;
  return position;
}

namespace {

Failure outOfRange(const char* operation, std::size_t index, std::size_t length) {
  return {FailureKind::Range, std::string(operation) + ": Index " + std::to_string(index) +
                                  " out of bounds; string length " + std::to_string(length)};
}

}  // namespace

Result<std::string> substringFromIndex(std::string_view text, std::size_t index) {
  // An index equal to the length is allowed and gives an empty text; beyond it, substr would
  // throw.
  if (index > text.size()) return outOfRange("substringFromIndex", index, text.size());
  return std::string(text.substr(index));
}

Result<std::string> substringToIndex(std::string_view text, std::size_t index) {
  if (index > text.size()) return outOfRange("substringToIndex", index, text.size());
  return std::string(text.substr(0, index));
}

void appendReplacingOccurrences(std::string& out, std::string_view text, std::string_view target,
                                std::string_view replacement) {
  // An empty target would be found at every position without moving start forward, and the loop
  // below would never end.
  if (target.empty()) {
    out += text;
    return;
  }
  std::size_t start = 0;
  for (std::size_t found; (found = text.find(target, start)) != std::string_view::npos;
       start = found + target.size()) {
    out.append(text, start, found - start);
    out += replacement;
  }
  // Copies what follows the last match, or the whole text when there was none.
  out.append(text, start);
}

std::string replacingOccurrences(std::string_view text, std::string_view target,
                                 std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  appendReplacingOccurrences(out, text, target, replacement);
  return out;
}

namespace {

// The byte that every target starts with, when they all start alike (as the launcher's "$"
// names do): the scan then jumps from one such byte to the next instead of trying every byte.
std::optional<char> sharedFirstByte(std::initializer_list<Replacement> replacements) {
  std::optional<char> shared;
  for (const Replacement& candidate : replacements) {
    if (candidate.target.empty()) continue;
    // Absent when two targets start differently, and also when no target has any bytes. The caller
    // then tries each position in turn.
    if (shared && *shared != candidate.target.front()) return std::nullopt;
    shared = candidate.target.front();
  }
  return shared;
}

// The list's order decides, not the length: with "$A" listed before "$AB", the longer one never
// matches.
const Replacement* replacementAt(std::string_view text, std::size_t at,
                                 std::initializer_list<Replacement> replacements) {
  for (const Replacement& candidate : replacements) {
    if (!candidate.target.empty() && text.substr(at).starts_with(candidate.target)) {
      return &candidate;
    }
  }
  return nullptr;
}

}  // namespace

void appendReplacingOccurrences(std::string& out, std::string_view text,
                                std::initializer_list<Replacement> replacements) {
  std::optional<char> lead = sharedFirstByte(replacements);
  std::size_t start = 0;
  // Text from start up to at is pending and is copied only when a match or the end is reached.
  // With "$A" to "1" and "$B" to "2", "x$A$B" matches at 1, which writes "x1" and moves both to 3,
  // then matches there, which writes "2" and moves both to 5.
  for (std::size_t at = 0; at < text.size();) {
    if (lead) {
      at = text.find(*lead, at);
      // No target can start in the rest; start still marks the pending text, which is copied after
      // the loop.
      if (at == std::string_view::npos) break;
    }
    const Replacement* match = replacementAt(text, at, replacements);
    if (match == nullptr) {
      ++at;
      continue;
    }
    out += text.substr(start, at - start);
    out += match->replacement;
    at += match->target.size();
    start = at;
  }
  out += text.substr(start);
}

std::string replacingOccurrences(std::string_view text,
                                 std::initializer_list<Replacement> replacements) {
  std::string out;
  out.reserve(text.size());
  appendReplacingOccurrences(out, text, replacements);
  return out;
}

namespace {

// Takes in the no-break spaces U+00A0 and U+202F, but not the zero-width space U+200B, which lies
// just past the range ending at U+200A.
bool isWhitespaceOrNewline(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// True when a white space or line break starts at `at`; `length` receives its byte count.
bool whitespaceAt(std::string_view text, std::size_t at, std::size_t& length) {
  std::optional<char32_t> point = decodeUtf8(text, at, length);
  return point && isWhitespaceOrNewline(*point);
}

}  // namespace

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length;
    // Bytes that are not valid UTF-8 do not count as white space, so trimming stops at them and
    // keeps them.
    if (!whitespaceAt(text, begin, length)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length;
    // The decoded sequence must end exactly at end. In "a", a space and a stray 0x80, the step
    // back lands on the space, whose length of 1 falls short of end, so nothing is cut.
    if (!whitespaceAt(text, start, length) || start + length != end) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

// string_view::compare promises only a sign, so it is reduced to -1, 0 or 1 here.
int compare(std::string_view left, std::string_view right) {
  int order = left.compare(right);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int intValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at INT_MAX + 1 after each digit keeps the next multiplication within long long,
    // however many digits follow. The extra one leaves room for the lowest int: "-2147483648" is
    // read exactly, while "2147483648" comes back as 2147483647.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t at, std::size_t& length) {
  if (at >= text.size()) {
    length = 0;
    return std::nullopt;
  }
  // Set before any check, so that each failure below reports 1 and a caller can step over the bad
  // byte.
  length = 1;
  unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return lead;
  std::size_t count;
  // The smallest code point that needs this many bytes; a smaller result means an overlong form,
  // such as C0 80 for 0.
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    count = 2, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // Subtracting is sound because at lies below the size here, and the check keeps the loop from
  // reading past the end.
  if (count > text.size() - at) return std::nullopt;
  // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For E2
  // 82 AC the value grows from 0x2 to 0x82 to 0x20AC, six bits with each continuation byte.
  char32_t point = lead & (0x7F >> count);
  for (std::size_t k = 1; k < count; ++k) {
    unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3F);
  }
  if (point < minimum || point > 0x10FFFF || isHighSurrogate(point) || isLowSurrogate(point)) {
    return std::nullopt;
  }
  length = count;
  return point;
}

// An empty text is valid. The loop moves on by the length just decoded, which is at least 1 for a
// position inside the text.
bool isValidUtf8(std::string_view bytes) {
  std::size_t length;
  for (std::size_t i = 0; i < bytes.size(); i += length) {
    if (!decodeUtf8(bytes, i, length)) return false;
  }
  return true;
}

}  // namespace base
