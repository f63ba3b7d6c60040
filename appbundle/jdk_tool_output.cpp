/*
 * Picks the useful facts out of the text of jdeps and jlink, where results stand among warnings
 * and other lines. Most of the parsers split the text with linesOf and keep the lines whose shape
 * fits what they look for, so an unknown line is passed over without an error. oneLineFailure
 * shortens a failure to one line, which still holds the words that requiringModuleOf searches for.
 */
#include "appbundle/jdk_tool_output.h"

#include <set>

#include "base/strings.h"

namespace appbundle {
namespace {

// The lines are views into text and must not outlive it. Blank lines are kept, and a final newline
// adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A module name: Java identifiers joined by dots.
bool isModuleName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  if (name.front() >= '0' && name.front() <= '9') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // Reading name[i - 1] stays in range because a leading dot was refused above. The same test
    // refuses two dots in a row.
    bool part = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '$' || (c == '.' && name[i - 1] != '.');
    if (!part) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> moduleListOf(std::string_view output) {
  std::vector<std::string> found;
  for (std::string_view line : linesOf(output)) {
    line = trimmed(line);
    if (line.empty()) continue;
    std::vector<std::string> modules;
    bool list = true;
    // The <= lets a trailing comma count as an empty name: for "a," the comma is at 1, at becomes
    // 2, which is the size, and the empty name there rejects the line.
    for (std::size_t at = 0; list && at <= line.size();) {
      std::size_t comma = std::min(line.find(',', at), line.size());
      std::string_view name = trimmed(line.substr(at, comma - at));
      list = isModuleName(name);
      modules.emplace_back(name);
      at = comma + 1;
    }
    // Replacing the earlier list, not adding to it, is what makes the last one win.
    if (list) found = std::move(modules);
  }
  return found;
}

std::vector<std::string> summaryTargetsOf(std::string_view output) {
  std::vector<std::string> targets;
  std::set<std::string, std::less<>> seen;
  for (std::string_view line : linesOf(output)) {
    std::size_t arrow = line.find(" -> ");
    // A summary line starts in the first column, while the class lines of a verbose answer are
    // indented, so the line must not be trimmed before this test.
    if (arrow == std::string_view::npos || arrow == 0 || line.front() == ' ') continue;
    std::string_view target = trimmed(line.substr(arrow + 4));
    if (target.empty() || target == "not found" || target.find(' ') != std::string_view::npos) {
      continue;
    }
    // The set tells whether a name is new, and the vector keeps the order of first appearance.
    if (seen.insert(std::string(target)).second) targets.emplace_back(target);
  }
  return targets;
}

std::vector<std::string> missingClassesOf(std::string_view output) {
  std::vector<std::string> missing;
  std::set<std::string, std::less<>> seen;
  constexpr std::string_view kNotFound = "not found";
  for (std::string_view line : linesOf(output)) {
    line = trimmed(line);
    std::size_t arrow = line.find("->");
    if (arrow == std::string_view::npos || !line.ends_with(kNotFound)) continue;
    // Takes what lies between the arrow and the ending. In "p.X -> r.W not found" the size is 20
    // and the arrow is at 4, so 20 - 9 - 4 - 2 = 5 characters from 6 on are taken and trimmed to
    // "r.W".
    std::string_view target =
        trimmed(line.substr(arrow + 2, line.size() - kNotFound.size() - arrow - 2));
    // "app.jar -> not found" names the archive, not a class.
    if (target.empty() || target.find(' ') != std::string_view::npos) continue;
    if (seen.insert(std::string(target)).second) missing.emplace_back(target);
  }
  return missing;
}

std::string oneLineFailure(std::string_view text) {
  std::vector<std::string_view> lines = linesOf(text);
  for (std::string_view line : lines) {
    line = trimmed(line);
    if (line.starts_with("Exception in thread ")) {
      // Exception in thread "main" some.Exception: message
      std::size_t quote = line.find('"', line.find('"') + 1);
      // Starting at the quote that closes the thread's name keeps a ": " within that name from
      // being taken for the start of the message.
      std::size_t colon = line.find(": ", quote == std::string_view::npos ? 0 : quote);
      if (colon != std::string_view::npos) return std::string(trimmed(line.substr(colon + 2)));
      return std::string(line);
    }
  }
  for (std::string_view line : lines) {
    if (!trimmed(line).empty()) return std::string(trimmed(line));
  }
  return {};
}

std::string requiringModuleOf(std::string_view failure) {
  constexpr std::string_view kRequiredBy = "required by ";
  // The last mention counts, read up to a space or comma. A word there that is no module name
  // gives an empty string.
  std::size_t at = failure.rfind(kRequiredBy);
  if (at == std::string_view::npos) return {};
  std::string_view rest = failure.substr(at + kRequiredBy.size());
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != ' ' && rest[end] != ',') ++end;
  std::string module(rest.substr(0, end));
  return isModuleName(module) ? module : std::string();
}

}  // namespace appbundle
