/*
 * Turns the text of a Java properties file into one FileAssociation, refusing input it cannot take
 * with an exception that names the file. Text is first joined into logical lines, each of which
 * remembers its physical lines; each logical line is then split into a key and a value while its
 * escapes are undone. Escapes are undone only after joining and splitting, so an escaped separator
 * never ends a key. The association is built last from the decoded pairs, and unknown keys are
 * refused there, not in the properties parser.
 */
#include "appbundle/file_associations.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "appbundle/mime_package.h"
#include "base/strings.h"
#include "formats/unicode.h"
#include "platform/exception.h"

namespace appbundle {
namespace {

[[noreturn]] void refuse(const std::string& reason) {
  throw platform::Exception("FileAssociationError", reason);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\f';
}

// A logical line, and where each of its physical lines begins in it (offset, line number).
struct LogicalLine {
  std::string text;
  std::vector<std::pair<std::size_t, int>> starts;

  int lineAt(std::size_t offset) const {
    int line = starts.front().second;
    for (const auto& [begin, number] : starts) {
      if (begin <= offset) line = number;
    }
    return line;
  }
};

// The logical lines: a line ending in an odd number of backslashes goes on in the next, whose
// leading blanks are dropped.
std::vector<LogicalLine> logicalLines(std::string_view text) {
  std::vector<LogicalLine> lines;
  LogicalLine current;
  bool continued = false;
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    // CR LF must count as one line end, or the line numbers in messages would run ahead.
    bool crlf = end != std::string_view::npos && text[end] == '\r' && end + 1 < text.size() &&
                text[end + 1] == '\n';
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + (crlf ? 2 : 1));
    ++number;
    if (continued) {
      while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    } else {
      std::string_view start = line;
      while (!start.empty() && isBlank(start.front())) start.remove_prefix(1);
      // Skipped before the backslashes are counted, so a comment ending in one does not continue.
      // On a continuation line, # and ! are ordinary text.
      if (start.empty() || start.front() == '#' || start.front() == '!') continue;
      line = start;
    }
    std::size_t backslashes = 0;
    while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
    continued = backslashes % 2 == 1;
    // Recorded before the text is appended, so the offset is where this physical line's part
    // begins.
    current.starts.emplace_back(current.text.size(), number);
    // Only the continuing backslash goes. Of three at the end two stay, which unescaped later
    // makes one.
    current.text += line.substr(0, continued ? line.size() - 1 : line.size());
    if (!continued) {
      lines.push_back(std::move(current));
      current = {};
    }
  }
  // Text that ends in a continuation still yields its last line.
  if (continued) lines.push_back(std::move(current));
  return lines;
}

// The code unit of the \uXXXX escape whose four digits start at `at`, or absent.
std::optional<char32_t> escapedUnit(std::string_view text, std::size_t at) {
  unsigned code = 0;
  if (at + 4 > text.size()) return std::nullopt;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, code, 16);
  // from_chars stops at the first character that is no hex digit, so "12G4" parses as 12; the end
  // check refuses it.
  if (error != std::errc() || end != text.data() + at + 4) return std::nullopt;
  return char32_t(code);
}

std::string hexUnit(char32_t unit) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04X", unsigned(unit));
  return text;
}

// One key or value with its escapes undone; stops at an unescaped separator when `key`. A
// character beyond the first 65,536 comes as two escapes (a surrogate pair, as Java writes it),
// which make one character; half of a pair alone is no text.
std::string unescaped(const LogicalLine& logical, std::size_t& at, bool key) {
  // `at` is read and moved on, so a second call goes on where the first stopped.
  std::string_view text = logical.text;
  std::string out;
  auto refuseAt = [&](std::size_t offset, const std::string& why) {
    refuse("line " + std::to_string(logical.lineAt(offset)) + ": " + why);
  };
  while (at < text.size()) {
    char c = text[at];
    if (key && (c == '=' || c == ':' || isBlank(c))) break;
    ++at;
    // A backslash with nothing after it stands for itself; the test also keeps the next read
    // inside the text.
    if (c != '\\' || at == text.size()) {
      out += c;
      continue;
    }
    char escaped = text[at++];
    switch (escaped) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        // Two back from the first digit is the backslash, so the message names the line where the
        // escape begins.
        std::size_t escape = at - 2;
        std::optional<char32_t> unit = escapedUnit(text, at);
        // refuseAt does not return, so the unit is there to read below.
        if (!unit) refuseAt(escape, "a malformed \\uXXXX escape");
        at += 4;
        char32_t point = *unit;
        if (base::isHighSurrogate(point)) {
          std::optional<char32_t> low =
              text.substr(at, 2) == "\\u" ? escapedUnit(text, at + 2) : std::nullopt;
          if (!low || !base::isLowSurrogate(*low)) {
            refuseAt(escape, "\\u" + hexUnit(point) +
                                 " is the first half of a surrogate pair, and no second half "
                                 "(\\uDC00 to \\uDFFF) follows it");
          }
          at += 6;
          point = formats::combineSurrogates(point, *low);
        } else if (base::isLowSurrogate(point)) {
          refuseAt(escape, "\\u" + hexUnit(point) +
                               " is the second half of a surrogate pair, without its first half");
        }
        formats::appendUtf8(out, point);
        break;
      }
      default:
        // An unknown escape yields its character without the backslash, which is how a key can
        // hold "=", ":" or a blank.
        out += escaped;
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseProperties(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const LogicalLine& logical : logicalLines(text)) {
    const std::string& line = logical.text;
    std::size_t at = 0;
    std::string key = unescaped(logical, at, true);
    while (at < line.size() && isBlank(line[at])) ++at;
    // At most one separator is taken: "a = = b" gives the key "a" and the value "= b". A line with
    // a key alone gets an empty value.
    if (at < line.size() && (line[at] == '=' || line[at] == ':')) ++at;
    while (at < line.size() && isBlank(line[at])) ++at;
    // Trailing blanks stay in the value, and a repeated key gives an entry each time.
    entries.emplace_back(std::move(key), unescaped(logical, at, false));
  }
  return entries;
}

FileAssociation parseFileAssociation(std::string_view text, const std::string& path) {
  std::vector<std::pair<std::string, std::string>> entries;
  try {
    entries = parseProperties(text);
  } catch (const platform::Exception& failure) {
    // Raised anew to put the option and the file before the parser's line number.
    refuse("--file-associations " + path + ": " + failure.reason());
  }
  FileAssociation association;
  auto where = [&](const std::string& key) { return "--file-associations " + path + ": " + key; };
  // Repeated extension keys add up, while for the other keys the last one wins.
  for (auto& [key, value] : entries) {
    std::string trimmed = base::trimmingWhitespaceAndNewlines(value);
    if (key == "extension") {
      for (std::size_t at = 0; at < trimmed.size();) {
        std::size_t end = trimmed.find_first_of(" \t,", at);
        if (end == std::string::npos) end = trimmed.size();
        std::string extension = trimmed.substr(at, end - at);
        // Neighbouring separators leave empty pieces: "exa, exb" splits into "exa", "" and "exb",
        // and the empty one is dropped.
        if (!extension.empty()) {
          if (extension.find_first_of("/*?[]\\") != std::string::npos ||
              !base::isValidUtf8(extension)) {
            refuse(where(key) + ": '" + extension + "' is not a file name extension");
          }
          association.extensions.push_back(extension);
        }
        // May step past the end after the last piece, which ends the loop.
        at = end + 1;
      }
    } else if (key == "mime-type") {
      if (!isValidMimeType(trimmed)) {
        refuse(where(key) + ": '" + trimmed + "' is not a MIME type (type/subtype)");
      }
      association.mimeType = trimmed;
    } else if (key == "description") {
      association.description = trimmed;
    } else if (key == "icon") {
      association.icon = trimmed;
    } else {
      refuse(where(key) + ": unknown key (extension, mime-type, description and icon are known)");
    }
  }
  // Also reached when the key is there but holds only separators.
  if (association.extensions.empty()) refuse(where("extension") + ": missing");
  return association;
}

}  // namespace appbundle
