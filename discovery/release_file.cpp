#include "discovery/release_file.h"

#include <algorithm>

#include "base/strings.h"

namespace discovery {
namespace {

bool isKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::optional<std::pair<std::string, std::string>> parseLine(std::string_view line) {
  std::size_t equals = line.find('=');
  if (equals == 0 || equals == std::string_view::npos) return std::nullopt;
  std::string_view key = line.substr(0, equals);
  // Through a lambda, so that the test is inlined rather than called for every character.
  if (!std::all_of(key.begin(), key.end(), [](char c) { return isKeyCharacter(c); })) {
    return std::nullopt;
  }
  std::string_view rest = line.substr(equals + 1);
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  std::size_t closing = rest.find('"', 1);
  if (closing == std::string_view::npos) return std::nullopt;
  return std::pair(std::string(key), std::string(rest.substr(1, closing - 1)));
}

}  // namespace

ReleaseEntries parseReleaseFile(std::string_view text) {
  ReleaseEntries entries;
  // Room for the entries of a real file (a dozen or two), so that the list is seldom moved.
  entries.reserve(16);
  while (!text.empty()) {
    std::size_t end = std::min(text.find('\n'), text.size());
    if (auto entry = parseLine(text.substr(0, end))) entries.push_back(std::move(*entry));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return entries;
}

std::optional<ReleaseEntries> readReleaseFile(const platform::FileSystem& files,
                                              const std::string& home) {
  std::string path = base::appendingPathComponent(home, "release");
  std::optional<std::string> text = files.readFilePrefix(path, kReleaseFileLimit);
  if (!text) return std::nullopt;
  return parseReleaseFile(*text);
}

std::optional<std::string> releaseValue(const ReleaseEntries& entries, std::string_view key) {
  for (const auto& [name, value] : entries) {
    if (name == key) return value;
  }
  return std::nullopt;
}

}  // namespace discovery
