#include "appbundle/file_associations.h"

#include <charconv>

#include "appbundle/mime_package.h"
#include "platform/exception.h"
#include "base/strings.h"

namespace appbundle {
namespace {

[[noreturn]] void refuse(const std::string& reason) {
  throw platform::Exception("FileAssociationError", reason);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\f';
}

void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xc0 | (code >> 6));
    out += char(0x80 | (code & 0x3f));
  } else {
    out += char(0xe0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3f));
    out += char(0x80 | (code & 0x3f));
  }
}

// The logical lines: a line ending in an odd number of backslashes goes on in the next, whose
// leading blanks are dropped.
std::vector<std::string> logicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool continued = false;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    bool crlf = end != std::string_view::npos && text[end] == '\r' && end + 1 < text.size() &&
                text[end + 1] == '\n';
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + (crlf ? 2 : 1));
    if (continued) {
      while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    } else {
      std::string_view start = line;
      while (!start.empty() && isBlank(start.front())) start.remove_prefix(1);
      if (start.empty() || start.front() == '#' || start.front() == '!') continue;
      line = start;
    }
    std::size_t backslashes = 0;
    while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
    continued = backslashes % 2 == 1;
    current += line.substr(0, continued ? line.size() - 1 : line.size());
    if (!continued) {
      lines.push_back(std::move(current));
      current.clear();
    }
  }
  if (continued) lines.push_back(std::move(current));
  return lines;
}

// One key or value with its escapes undone; stops at an unescaped separator when `key`.
std::string unescaped(std::string_view text, std::size_t& at, bool key) {
  std::string out;
  while (at < text.size()) {
    char c = text[at];
    if (key && (c == '=' || c == ':' || isBlank(c))) break;
    ++at;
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
        unsigned code = 0;
        auto [end, error] = std::from_chars(text.data() + at,
                                            text.data() + std::min(at + 4, text.size()), code, 16);
        if (error != std::errc() || end != text.data() + at + 4) {
          refuse("a malformed \\uXXXX escape");
        }
        at += 4;
        appendUtf8(out, code);
        break;
      }
      default:
        out += escaped;
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseProperties(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& line : logicalLines(text)) {
    std::size_t at = 0;
    std::string key = unescaped(line, at, true);
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at < line.size() && (line[at] == '=' || line[at] == ':')) ++at;
    while (at < line.size() && isBlank(line[at])) ++at;
    entries.emplace_back(std::move(key), unescaped(line, at, false));
  }
  return entries;
}

FileAssociation parseFileAssociation(std::string_view text, const std::string& path) {
  std::vector<std::pair<std::string, std::string>> entries;
  try {
    entries = parseProperties(text);
  } catch (const platform::Exception& failure) {
    refuse("--file-associations " + path + ": " + failure.reason());
  }
  FileAssociation association;
  auto where = [&](const std::string& key) { return "--file-associations " + path + ": " + key; };
  for (auto& [key, value] : entries) {
    std::string trimmed = base::trimmingWhitespaceAndNewlines(value);
    if (key == "extension") {
      for (std::size_t at = 0; at < trimmed.size();) {
        std::size_t end = trimmed.find_first_of(" \t,", at);
        if (end == std::string::npos) end = trimmed.size();
        std::string extension = trimmed.substr(at, end - at);
        if (!extension.empty()) {
          if (extension.find_first_of("/*?[]\\") != std::string::npos ||
              !base::isValidUtf8(extension)) {
            refuse(where(key) + ": '" + extension + "' is not a file name extension");
          }
          association.extensions.push_back(extension);
        }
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
  if (association.extensions.empty()) refuse(where("extension") + ": missing");
  return association;
}

}  // namespace appbundle
