// The string table. A table made from the fuzzer's entries and written in one of the many
// spellings of a strings file (UTF-8 or UTF-16, escapes, comments, unquoted words, braces) or
// as an XML or binary property list reads back entry by entry; raw bytes never crash or hang
// the reader; and the %d substitution follows a model.

#include <fuzzer/FuzzedDataProvider.h>
#include <plist/plist.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "formats/unicode.h"
#include "fuzz/support.h"
#include "launch/failure_messages.h"
#include "platform/file_system.h"

namespace {

using Table = std::map<std::u32string, std::u32string>;

// Pins the locale once, while the static path is first initialised. LANGUAGE, LC_ALL and
// LC_MESSAGES take precedence over LANG, so they are cleared for LANG=C to count. tablePath calls
// this too, so the variables are set before the first lookup.
const std::string& bundlePath() {
  static const std::string path = [] {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) fuzz::setVariable(name, nullptr);
    fuzz::setVariable("LANG", "C");
    return fuzz::scratchFolder() + "/Strings.app";
  }();
  return path;
}

std::string tablePath() {
  return bundlePath() + "/Contents/Resources/en.lproj/Localizable.strings";
}

std::string utf8(const std::u32string& points) {
  std::string out;
  for (char32_t point : points) formats::appendUtf8(out, point);
  return out;
}

// Three of the six draws give printable ASCII, so quotes, backslashes and escape letters turn up
// often. A surrogate becomes U+FFFD because UTF-8 cannot carry one. For a property list a carriage
// return becomes a space as well: an XML parser would read a raw one back as a newline.
char32_t consumePoint(FuzzedDataProvider& input, bool propertyList) {
  char32_t point;
  switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0:
      point = input.ConsumeIntegralInRange<char32_t>(0, 0x1F);
      break;
    case 1:
      point = input.ConsumeIntegralInRange<char32_t>(0x80, 0xFFFF);
      break;
    case 2:
      point = input.ConsumeIntegralInRange<char32_t>(0x10000, 0x10FFFF);
      break;
    default:
      point = input.ConsumeIntegralInRange<char32_t>(0x20, 0x7E);
      break;
  }
  if (point >= 0xD800 && point <= 0xDFFF) point = 0xFFFD;
  // A property list's string has no NUL, and XML 1.0 has no other control characters.
  if (propertyList && point < 0x20 && point != '\t' && point != '\n') point = ' ';
  return point;
}

std::u32string consumeText(FuzzedDataProvider& input, bool propertyList) {
  std::u32string text(input.ConsumeIntegralInRange(0, 12), U'\0');
  for (char32_t& point : text) point = consumePoint(input, propertyList);
  return text;
}

bool isWordCharacter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::u32string_view(U"_.-/$:").find(c) != std::u32string_view::npos;
}

// Writes a strings file, each choice of spelling taken from the fuzzer.
class StringsWriter {
 public:
  explicit StringsWriter(FuzzedDataProvider& input) : input_(input) {}

  // Appends to out_ without clearing it, so one writer serves one file. Repeated keys are written
  // as often as they occur, in order, which leaves it to the reader to let the last one win.
  std::u32string write(const std::vector<std::pair<std::u32string, std::u32string>>& entries) {
    bool braced = input_.ConsumeBool();
    blanks();
    if (braced) out_ += U"{";
    for (const auto& [key, value] : entries) {
      blanks();
      word(key);
      blanks();
      // A key alone stands for an entry whose value is the same text: "yes"; reads as "yes" =
      // "yes";
      if (value == key && input_.ConsumeBool()) {
        out_ += U";";
        continue;
      }
      out_ += U"=";
      blanks();
      word(value);
      blanks();
      out_ += U";";
    }
    blanks();
    if (braced) out_ += U"}";
    blanks();
    return out_;
  }

 private:
  void blanks() {
    // Half of the draws write nothing. Both comments hold the other kind's opener and marks such
    // as = and ; that must not count as syntax there.
    switch (input_.ConsumeIntegralInRange(0, 5)) {
      case 0:
        out_ += U" \t\r\n\f\v";
        break;
      case 1:
        out_ += U"/* a comment // with = \"quotes\"; */";
        break;
      case 2:
        // The newline has to be part of this text, or the comment would swallow the token after
        // it.
        out_ += U"// a line comment /* = ;\n";
        break;
      default:
        break;
    }
  }

  void word(const std::u32string& text) {
    // An empty text must be quoted, since without quotes it would leave no token at all.
    bool plain = !text.empty();
    for (char32_t c : text) plain = plain && isWordCharacter(c);
    // A word that starts with "//" would start a comment instead.
    plain = plain && !text.starts_with(U"//");
    if (plain && input_.ConsumeBool()) {
      // "/" is a word character: a comment right after the word would belong to it.
      out_ += text + U" ";
      return;
    }
    out_ += U'"';
    for (char32_t c : text) character(c);
    out_ += U'"';
  }

  void character(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kNamed[] = {
        {'\n', 'n'}, {'\t', 't'}, {'\r', 'r'}, {'\a', 'a'}, {'\b', 'b'}, {'\f', 'f'}, {'\v', 'v'}};
    // Neither can stand raw between quotes: one would end the string, the other would start an
    // escape.
    if (c == '"' || c == '\\') {
      out_ += {U'\\', c};
      return;
    }
    switch (input_.ConsumeIntegralInRange(0, 4)) {
      case 0:
        for (const auto& [point, letter] : kNamed) {
          if (point == c) {
            out_ += {U'\\', letter};
            return;
          }
        }
        break;
      case 1:
        // Three octal digits reach 0377 at most. They are padded so that a digit after the escape
        // stays separate: NUL and then 7 gives \0007, where an unpadded \07 would read as a bell.
        if (c <= 0377) {
          char octal[8];
          std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(c));
          for (const char* p = octal; *p != '\0'; ++p) out_ += static_cast<char32_t>(*p);
          return;
        }
        break;
      case 2:
        unicodeEscape(c);
        return;
      // The excluded characters start an escape of their own, so a backslash before n would read
      // back as a newline. 8 and 9 are no octal digits and may take the backslash.
      case 3:
        // An escape the reader does not know stands for the character itself.
        if (std::u32string_view(U"ntrabfvU01234567").find(c) == std::u32string_view::npos) {
          out_ += {U'\\', c};
          return;
        }
        break;
      default:
        break;
    }
    // Also reached when the drawn spelling does not fit the character, such as a named escape for
    // x.
    out_ += c;
  }

  void unicodeEscape(char32_t c) {
    // An escape holds one UTF-16 unit in exactly four hex digits, seven bytes with the closing
    // NUL.
    auto unit = [&](char32_t value) {
      char hex[8];
      std::snprintf(hex, sizeof hex, input_.ConsumeBool() ? "\\U%04X" : "\\U%04x",
                    static_cast<unsigned>(value));
      for (const char* p = hex; *p != '\0'; ++p) out_ += static_cast<char32_t>(*p);
    };
    // A point past the basic plane needs a surrogate pair. For 0x1F600 the offset is 0xF600: its
    // upper bits 0x3D give 0xD83D, its low ten bits 0x200 give 0xDE00.
    if (c < 0x10000) return unit(c);
    unit(0xD800 + ((c - 0x10000) >> 10));
    unit(0xDC00 + ((c - 0x10000) & 0x3FF));
  }

  FuzzedDataProvider& input_;
  std::u32string out_;
};

// Takes forms 0 to 3 as the encoding. UTF-16 starts with a byte order mark in either order; A is
// then 41 00 in form 2 and 00 41 in form 3.
std::string encoded(const std::u32string& text, int encoding) {
  if (encoding < 2) return (encoding == 1 ? "\xEF\xBB\xBF" : "") + utf8(text);
  bool bigEndian = encoding == 3;
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  auto unit = [&](char32_t value) {
    char high = static_cast<char>(value >> 8), low = static_cast<char>(value & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  for (char32_t c : text) {
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// The dictionary takes ownership of each string node, so freeing it frees them all. Keys and
// values pass as C strings, which is why consumePoint keeps NUL out of property lists.
std::string propertyListTable(const Table& table, bool binary) {
  plist_t dictionary = plist_new_dict();
  for (const auto& [key, value] : table) {
    plist_dict_set_item(dictionary, utf8(key).c_str(), plist_new_string(utf8(value).c_str()));
  }
  char* bytes = nullptr;
  std::uint32_t length = 0;
  if (binary) {
    plist_to_bin(dictionary, &bytes, &length);
  } else {
    plist_to_xml(dictionary, &bytes, &length);
  }
  // The length is needed because a binary property list contains NUL bytes.
  std::string out(bytes, length);
  free(bytes);
  plist_free(dictionary);
  return out;
}

// The text with its one %d replaced and each %% made %; absent for any other conversions.
std::optional<std::string> modelSubstituted(const std::string& text, int version) {
  // With version 8, "Java %d, 100%%" becomes "Java 8, 100%". A second %d, a % at the end or any
  // other conversion gives no result, and so does a text without %d: "%%d" is only an escaped
  // percent sign and a d.
  std::string out;
  int numbers = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (i + 1 < text.size() && text[i + 1] == 'd' && numbers++ == 0) {
      out += std::to_string(version);
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (numbers != 1) return std::nullopt;
  return out;
}

// Where the model has no result, the built-in sentence is expected instead, so an unsuitable text
// must be dropped whole and not half substituted.
void expectFormatted(const std::string& text, int version) {
  const std::string key = "JRExLoadFullError";
  std::string builtIn = "This application needs Java " + std::to_string(version) +
                        " or later, which could not be found.";
  std::string formatted = launch::formatWithMajorVersion(text, key, version);
  fuzz::expect(formatted == modelSubstituted(text, version).value_or(builtIn),
               "the %d substitution follows the model",
               fuzz::printable(text) + " gives " + fuzz::printable(formatted));
}

// The entries keep duplicates for the strings file, while the table holds what must be read back.
// A property list is made from the table itself and so has each key once.
void checkWrittenTable(FuzzedDataProvider& input, int form) {
  bool propertyList = form >= 4;
  std::vector<std::pair<std::u32string, std::u32string>> entries(
      input.ConsumeIntegralInRange(0, 5));
  Table table;
  for (auto& [key, value] : entries) {
    key = consumeText(input, propertyList);
    // At least a quarter of the values copy their key, so that the writer can use its short form.
    value = input.ConsumeIntegralInRange(0, 3) == 0 ? key : consumeText(input, propertyList);
    table[key] = value;  // a later entry of the same key wins
  }
  std::string bytes = propertyList ? propertyListTable(table, form == 5)
                                   : encoded(StringsWriter(input).write(entries), form);
  fuzz::writeFile(tablePath(), bytes);
  for (const auto& [key, value] : table) {
    std::string found = launch::failureMessage(bundlePath(), std::nullopt, utf8(key));
    fuzz::expect(found == utf8(value), "each entry written reads back",
                 "key " + fuzz::printable(utf8(key)) + " gives " + fuzz::printable(found) +
                     ", not " + fuzz::printable(utf8(value)) + "\nfile: " + fuzz::printable(bytes));
  }
  // The guard is needed: JRELoadError has twelve characters, just within what consumeText can
  // produce.
  if (!table.contains(U"JRELoadError")) {
    fuzz::expect(launch::failureMessage(bundlePath(), std::nullopt, "JRELoadError") ==
                     "Unable to load a Java runtime for this application.",
                 "a key the table lacks gives the launcher's own text", fuzz::printable(bytes));
  }
}

// The small choices are drawn first because the table's bytes take all the input that remains.
void checkRawTable(FuzzedDataProvider& input) {
  int version = input.ConsumeIntegralInRange(-1, 99);
  bool tooLarge = input.ConsumeIntegralInRange(0, 15) == 0;
  std::string key = input.ConsumeRandomLengthString(16);
  std::string bytes = input.ConsumeRemainingBytesAsString();
  fuzz::writeFile(tablePath(), bytes);
  // Adding the length of the bytes makes the new size larger than both the limit and the file, so
  // the call always grows it and the written start stays in place.
  if (tooLarge) {
    // A table past the reading limit has no entries, whatever it starts with.
    fuzz::extendFile(tablePath(), platform::kFileSizeLimit + 1 + bytes.size());
    fuzz::expect(launch::failureMessage(bundlePath(), std::nullopt, "JRELoadError") ==
                     "Unable to load a Java runtime for this application.",
                 "a table past 1 MiB gives the launcher's own text");
    return;
  }
  // Whatever the lookup returns is used as a format text, and so is the key, which gives the
  // substitution arbitrary bytes even when the table yields nothing.
  std::string found = launch::failureMessage(bundlePath(), std::nullopt, key);
  expectFormatted(found, version);
  expectFormatted(key, version);
}

}  // namespace

// The process runs many inputs over the same path. Both checks rewrite the whole file before their
// first lookup, so no table carries over to the next input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Forms: 0-3 a strings file in UTF-8, UTF-8 with a mark, UTF-16LE, UTF-16BE; 4 an XML and
  // 5 a binary property list; 6 raw bytes.
  int form = input.ConsumeIntegralInRange(0, 6);
  if (form == 6) {
    checkRawTable(input);
  } else {
    checkWrittenTable(input, form);
  }
  return 0;
}
