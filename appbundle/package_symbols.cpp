// The dependency of a program that needs only plainly described libraries, read from their
// packages' symbols files as dpkg-shlibdeps reads them, without running it.
#include "appbundle/package_symbols.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

#include "base/strings.h"

namespace appbundle::packaging {
namespace {

struct Entry {
  std::string minimalVersion;
  bool alternative = false;  // a dependency id past 0: one of the "|" templates
};

struct Section {
  std::string dependencyTemplate;
  std::map<std::string, Entry, std::less<>> symbols;  // "name@VERSION" -> its entry
};

// Plain versions only: digits and dots, neither first nor last, none doubled.
bool isPlainVersion(std::string_view version) {
  if (version.empty() || version.front() == '.' || version.back() == '.' ||
      version.find("..") != std::string_view::npos) {
    return false;
  }
  return std::all_of(version.begin(), version.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Debian's order of two plain versions: number by number, a longer one after its prefix.
bool versionBefore(std::string_view left, std::string_view right) {
  while (!left.empty() || !right.empty()) {
    if (left.empty()) return true;
    if (right.empty()) return false;
    auto take = [](std::string_view& text) {
      std::size_t dot = std::min(text.find('.'), text.size());
      unsigned long long number = 0;
      std::from_chars(text.data(), text.data() + dot, number);
      text.remove_prefix(std::min(dot + 1, text.size()));
      return number;
    };
    unsigned long long a = take(left), b = take(right);
    if (a != b) return a < b;
  }
  return false;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    found.push_back(line.substr(start, end - start));
    at = end;
  }
  return found;
}

// The soname's section of a symbols file; absent when it is not there or not plain.
std::optional<Section> readSection(std::string_view text, std::string_view soname) {
  std::optional<Section> section;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    char first = line.front();
    if (first == '#') {
      // Comments; but "#include" of another file and the symbols marked "#MISSING: ...#" or
      // "#DEPRECATED: ...#" only dpkg reads.
      if (base::hasPrefix(line, "#include") || base::hasPrefix(line, "#MISSING") ||
          base::hasPrefix(line, "#DEPRECATED")) {
        return std::nullopt;
      }
      continue;
    }
    if (first != ' ' && first != '\t' && first != '|' && first != '*') {
      if (section) break;  // the next library's section
      std::vector<std::string_view> parts = words(line);
      if (parts.size() < 2 || parts[0] != soname) continue;
      section = Section{};
      std::size_t rest = line.find(parts[1], parts[0].size());
      section->dependencyTemplate = std::string(line.substr(rest));
      continue;
    }
    if (!section || first == '|' || first == '*') continue;
    std::vector<std::string_view> parts = words(line);
    // Tags ("(c++)", "(arch=...)", "(regex)"), patterns and malformed lines are not plain.
    if (parts.size() < 2 || parts.size() > 3 || parts[0].front() == '(' ||
        parts[0].find('@') == std::string_view::npos || parts[0].front() == '*' ||
        !isPlainVersion(parts[1])) {
      return std::nullopt;
    }
    Entry entry{std::string(parts[1]), parts.size() == 3 && parts[2] != "0"};
    section->symbols.emplace(std::string(parts[0]), std::move(entry));
  }
  if (section && section->symbols.empty()) return std::nullopt;
  return section;
}

std::string collapsedSpaces(std::string_view text) {
  std::string collapsed;
  for (std::string_view word : words(text)) {
    collapsed += (collapsed.empty() ? "" : " ") + std::string(word);
  }
  return collapsed;
}

}  // namespace

std::optional<std::string> symbolsDependency(
    const std::vector<std::pair<std::string, std::string>>& neededSymbolsFiles,
    const std::vector<platform::ElfImports::Symbol>& undefined) {
  std::vector<Section> sections;
  for (const auto& [soname, text] : neededSymbolsFiles) {
    std::optional<Section> section = readSection(text, soname);
    if (!section) return std::nullopt;
    sections.push_back(std::move(*section));
  }
  // The highest minimal version each section's symbols ask for, the symbol taken from the first
  // library (in the file's order) whose section names it.
  std::vector<std::optional<std::string>> highest(sections.size());
  for (const platform::ElfImports::Symbol& symbol : undefined) {
    std::string key = symbol.name + "@" + (symbol.version.empty() ? "Base" : symbol.version);
    bool found = false;
    for (std::size_t i = 0; i < sections.size() && !found; ++i) {
      auto entry = sections[i].symbols.find(key);
      if (entry == sections[i].symbols.end()) continue;
      if (entry->second.alternative) return std::nullopt;
      found = true;
      if (!highest[i] || versionBefore(*highest[i], entry->second.minimalVersion)) {
        highest[i] = entry->second.minimalVersion;
      }
    }
    // A weak symbol that no library has is no dependency; any other is dpkg-shlibdeps's to judge.
    if (!found && !symbol.weak) return std::nullopt;
  }
  std::optional<std::string> dependencyTemplate;
  std::string version;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // dpkg-shlibdeps starts each library from the smallest version of its section's symbols (of
    // the main template); a library none of whose symbols is used keeps that.
    std::optional<std::string> own = highest[i];
    if (!own) {
      for (const auto& [name, entry] : sections[i].symbols) {
        if (!entry.alternative && (!own || versionBefore(entry.minimalVersion, *own))) {
          own = entry.minimalVersion;
        }
      }
    }
    if (!own || *own == "0") return std::nullopt;
    if (dependencyTemplate && *dependencyTemplate != sections[i].dependencyTemplate) {
      return std::nullopt;
    }
    dependencyTemplate = sections[i].dependencyTemplate;
    if (version.empty() || versionBefore(version, *own)) version = *own;
  }
  if (!dependencyTemplate) return std::nullopt;
  std::string dependency = *dependencyTemplate;
  for (std::size_t at = dependency.find("#MINVER#"); at != std::string::npos;
       at = dependency.find("#MINVER#", at)) {
    std::string constraint = "(>= " + version + ")";
    dependency.replace(at, 8, constraint);
    at += constraint.size();
  }
  return collapsedSpaces(dependency);
}

}  // namespace appbundle::packaging
