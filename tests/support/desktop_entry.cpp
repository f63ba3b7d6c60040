/*
 * Looks up values in desktop entry text, turns an Exec value into the arguments it stands for, and
 * encodes paths as file URIs. What entryValue returns is still escaped, and execArguments undoes
 * that in three passes: string escapes, quoting, field codes. The order matters because both early
 * passes consume backslashes: inside quotes, four in the file become two after the first pass and
 * one after the second.
 */
#include "support/desktop_entry.h"

#include <cstdio>
#include <sstream>

namespace blackbox {

// The first matching line wins, whatever group it stands in. Since the "=" is part of the match,
// "Name" does not pick up "Name[de]=".
std::string entryValue(const std::string& entry, const std::string& key) {
  std::istringstream lines(entry);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "";
}

std::vector<std::string> execArguments(const std::string& value,
                                       const std::vector<std::string>& paths,
                                       const std::vector<std::string>& uris) {
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      unescaped += value[i];
    }
  }
  std::vector<std::string> words;
  std::string current;
  // `any` records that the word had quotes, so that "" still gives an empty argument while
  // repeated spaces give none.
  bool inQuotes = false, any = false;
  for (std::size_t i = 0; i < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (inQuotes && c == '\\' && i + 1 < unescaped.size()) {
      current += unescaped[++i];
    } else if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
    } else if (c == ' ' && !inQuotes) {
      if (any || !current.empty()) words.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
    }
  }
  if (any || !current.empty()) words.push_back(current);
  std::vector<std::string> arguments;
  for (std::string& word : words) {
    const std::vector<std::string>* expansion = word == "%F" || word == "%f"   ? &paths
                                                : word == "%U" || word == "%u" ? &uris
                                                                               : nullptr;
    // A code expands only as a whole word: "--file=%f" passes through unchanged. With an empty
    // list the word vanishes instead of leaving an empty argument.
    if (expansion) {
      bool one = word == "%f" || word == "%u";
      for (std::size_t i = 0; i < expansion->size() && (!one || i == 0); ++i) {
        arguments.push_back((*expansion)[i]);
      }
      continue;
    }
    // Stepping past the "%" that is kept stops it pairing with the next one, so "%%%%" becomes
    // "%%".
    for (std::size_t at = 0; (at = word.find("%%", at)) != std::string::npos; ++at) {
      word.erase(at, 1);
    }
    arguments.push_back(word);
  }
  return arguments;
}

std::string fileUri(const std::string& path) {
  std::string uri = "file://";
  // Bytes are taken as unsigned so that one above 127 prints as two digits: 0xC3 gives "%C3".
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri += char(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

}  // namespace blackbox
