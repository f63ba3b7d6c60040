#include "formats/localized_strings.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "formats/property_list.h"
#include "formats/unicode.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace formats {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

/// UTF-16 bytes (after the byte-order mark) as UTF-8; absent for an odd length or a lone surrogate.
std::optional<std::string> utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    auto first = static_cast<unsigned char>(bytes[i]);
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  return utf8FromUtf16(units);
}

/// The text of an old-style strings file as UTF-8, or absent when its encoding is invalid.
std::optional<std::string> decodeStringsFile(std::string_view bytes) {
  if (base::hasPrefix(bytes, "\xFF\xFE")) return utf16ToUtf8(bytes.substr(2), false);
  if (base::hasPrefix(bytes, "\xFE\xFF")) return utf16ToUtf8(bytes.substr(2), true);
  if (base::hasPrefix(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!base::isValidUtf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

/// Reads `"key" = "value";` entries. Every step checks the bounds and moves forward, so a damaged
/// file ends in a failure rather than a crash or a loop; any failure discards the whole table.
class StringsFileParser {
 public:
  explicit StringsFileParser(std::string_view text) : text_(text) {}

  std::optional<Table> parse() {
    Table table;
    if (!skipBlanks()) return std::nullopt;
    // Foundation also takes a table written as one braced dictionary.
    bool braced = peek('{');
    if (braced) ++pos_;
    for (;;) {
      if (!skipBlanks()) return std::nullopt;
      if (atEnd()) {
        if (braced) return std::nullopt;
        return table;
      }
      if (braced && peek('}')) {
        ++pos_;
        if (!skipBlanks() || !atEnd()) return std::nullopt;
        return table;
      }
      if (!parseEntry(table)) return std::nullopt;
    }
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool peekPair(char first, char second) const {
    return pos_ + 1 < text_.size() && text_[pos_] == first && text_[pos_ + 1] == second;
  }

  static bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  }

  static bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '/' || c == '$' || c == ':';
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  /// Skips white space and comments; false for a comment that is never closed.
  bool skipBlanks() {
    while (!atEnd()) {
      if (isBlank(text_[pos_])) {
        ++pos_;
      } else if (peekPair('/', '/')) {
        std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (peekPair('/', '*')) {
        std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return false;
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  bool parseEntry(Table& table) {
    std::optional<std::string> key = parseString();
    if (!key || !skipBlanks()) return false;
    if (peek(';')) {
      ++pos_;
      std::string value = *key;
      table.insert_or_assign(std::move(*key), std::move(value));
      return true;
    }
    if (!peek('=')) return false;
    ++pos_;
    if (!skipBlanks()) return false;
    std::optional<std::string> value = parseString();
    if (!value || !skipBlanks() || !peek(';')) return false;
    ++pos_;
    table.insert_or_assign(std::move(*key), std::move(*value));
    return true;
  }

  std::optional<std::string> parseString() {
    if (peek('"')) return parseQuoted();
    std::size_t start = pos_;
    while (!atEnd() && isTokenCharacter(text_[pos_])) ++pos_;
    if (pos_ == start) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<std::string> parseQuoted() {
    ++pos_;  // the opening quote
    std::string out;
    while (!atEnd()) {
      char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
      } else if (!parseEscape(out)) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  /// The escape after a backslash. An unknown escape stands for the character itself.
  bool parseEscape(std::string& out) {
    if (atEnd()) return false;
    char c = text_[pos_++];
    switch (c) {
      case 'n':
        out += '\n';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 'a':
        out += '\a';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'v':
        out += '\v';
        return true;
      case 'U':
        return parseUnicodeEscape(out);
      default:
        break;
    }
    if (c >= '0' && c <= '7') return parseOctalEscape(c, out);
    out += c;
    return true;
  }

  std::optional<char32_t> parseCodeUnit() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    char32_t unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int digit = hexValue(text_[pos_ + i]);
      if (digit < 0) return std::nullopt;
      unit = (unit << 4) | static_cast<char32_t>(digit);
    }
    pos_ += 4;
    return unit;
  }

  /// \Uxxxx is one UTF-16 code unit; a character beyond the BMP is written as two of them.
  bool parseUnicodeEscape(std::string& out) {
    std::optional<char32_t> unit = parseCodeUnit();
    if (!unit || base::isLowSurrogate(*unit)) return false;
    if (base::isHighSurrogate(*unit)) {
      if (!peekPair('\\', 'U')) return false;
      pos_ += 2;
      std::optional<char32_t> low = parseCodeUnit();
      if (!low || !base::isLowSurrogate(*low)) return false;
      unit = combineSurrogates(*unit, *low);
    }
    appendUtf8(out, *unit);
    return true;
  }

  /// \ooo: one to three octal digits, read as the code point of that value (at most \377).
  bool parseOctalEscape(char first, std::string& out) {
    char32_t value = static_cast<char32_t>(first - '0');
    for (int i = 0; i < 2 && !atEnd() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++i) {
      value = (value << 3) | static_cast<char32_t>(text_[pos_++] - '0');
    }
    if (value > 0377) return false;
    appendUtf8(out, value);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool isPropertyListFile(std::string_view bytes) {
  if (base::hasPrefix(bytes, "bplist00")) return true;
  std::size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  std::string_view rest = bytes.substr(start);
  return base::hasPrefix(rest, "<?xml") || base::hasPrefix(rest, "<!DOCTYPE") ||
         base::hasPrefix(rest, "<plist");
}

/// The string entries of a property list whose top level is a dictionary; other entries are
/// skipped.
Table propertyListTable(std::string_view bytes) {
  Table table;
  base::Result<PropertyList> root = parsePropertyList(bytes);
  if (!root || root->kind != PropertyList::Kind::Dictionary) return table;
  for (const auto& [key, value] : root->dictionary) {
    if (value.kind == PropertyList::Kind::String) table.insert_or_assign(key, value.string);
  }
  return table;
}

/// A table that cannot be read or parsed has no entries.
Table readTable(const std::string& path) {
  base::Result<std::string> bytes = platform::readFile(path);
  if (!bytes) return {};
  std::string_view content = *bytes;
  if (base::hasPrefix(content, "\xEF\xBB\xBF") && isPropertyListFile(content.substr(3))) {
    content.remove_prefix(3);
  }
  if (isPropertyListFile(content)) return propertyListTable(content);
  std::optional<std::string> text = decodeStringsFile(content);
  if (!text) return {};
  return StringsFileParser(*text).parse().value_or(Table{});
}

void addLanguage(std::vector<std::string>& languages, std::string_view name) {
  // A name with a separator would reach outside the Resources folder.
  if (name.empty() || name.find('/') != std::string_view::npos) return;
  for (const std::string& known : languages) {
    if (known == name) return;
  }
  languages.emplace_back(name);
}

/// A locale value such as "de_DE.UTF-8" or "de_DE@euro" names "de_DE", then "de".
void addLocale(std::vector<std::string>& languages, std::string_view locale) {
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return;
  addLanguage(languages, name);
  std::size_t underscore = name.find('_');
  if (underscore != std::string_view::npos) addLanguage(languages, name.substr(0, underscore));
}

std::vector<std::string> preferredLanguages(const std::optional<std::string>& developmentRegion) {
  std::vector<std::string> languages;
  if (std::optional<std::string> list = platform::environmentVariable("LANGUAGE")) {
    std::string_view rest = *list;
    for (;;) {
      std::size_t colon = rest.find(':');
      addLocale(languages, rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (std::optional<std::string> value = platform::environmentVariable(variable)) {
      addLocale(languages, *value);
    }
  }
  if (developmentRegion) addLanguage(languages, *developmentRegion);
  for (const char* fallback : {"en", "English", "Base"}) addLanguage(languages, fallback);
  return languages;
}

}  // namespace

std::optional<std::string> localizedString(const std::string& bundlePath,
                                           const std::optional<std::string>& developmentRegion,
                                           const std::string& key) {
  std::string resources = base::appendingPathComponent(bundlePath, "Contents/Resources");
  for (const std::string& language : preferredLanguages(developmentRegion)) {
    std::string folder = base::appendingPathComponent(resources, language + ".lproj");
    Table table = readTable(base::appendingPathComponent(folder, "Localizable.strings"));
    if (auto entry = table.find(key); entry != table.end()) return entry->second;
  }
  return std::nullopt;
}

}  // namespace formats
