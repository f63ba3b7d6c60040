/*
 * Edits the text of a mimeapps.list so that a desktop file becomes the first choice for some MIME
 * types or is no longer listed for them. Both public functions go through edit, which walks the
 * lines once, passes each matching line's list to the given Edit function, and then adds lines for
 * missing types or clears away an emptied group. An Edit returns none when a list can stay as it
 * is, and that line then keeps its exact text. Reading and writing the file is left to the caller.
 */
#include "appbundle/mime_defaults.h"

#include <algorithm>
#include <optional>

#include "base/strings.h"

namespace appbundle {
namespace {

constexpr std::string_view kGroup = "[Default Applications]";

// A final newline adds no empty line, so writing each line back with "\n" restores a text that
// ended in one.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::string trimmed(std::string_view text) {
  return base::trimmingWhitespaceAndNewlines(text);
}

// Items are trimmed and empty ones dropped: "a.desktop;; b.desktop;" gives two.
std::vector<std::string> splitList(std::string_view value) {
  std::vector<std::string> items;
  while (!value.empty()) {
    std::size_t semicolon = value.find(';');
    std::string item = trimmed(value.substr(0, semicolon));
    if (!item.empty()) items.push_back(item);
    value = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
  }
  return items;
}

std::string joinList(const std::vector<std::string>& items) {
  std::string value;
  for (const std::string& item : items) value += item + ";";
  return value;
}

// The key of a "key=value" line, or none for comments, groups and other lines.
std::optional<std::string> keyOf(const std::string& line) {
  std::size_t equals = line.find('=');
  if (equals == std::string::npos || line.starts_with("#") || line.starts_with("[")) {
    return std::nullopt;
  }
  return trimmed(std::string_view(line).substr(0, equals));
}

// A [Default Applications] group left with no line at all goes, with the blank line before it:
// what the install added when it made the group.
void dropEmptyGroup(std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (trimmed(lines[i]) != kGroup) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && trimmed(lines[end]).empty()) ++end;
    // Any line with text before the next group header, even a comment, keeps the group.
    if (end < lines.size() && !trimmed(lines[end]).starts_with("[")) return;
    // With "[A]", "x=1", "" and the group's header as the lines, i is 3 and start is 2, so the
    // first two remain.
    std::size_t start = i > 0 && trimmed(lines[i - 1]).empty() ? i - 1 : i;
    lines.erase(lines.begin() + std::ptrdiff_t(start), lines.begin() + std::ptrdiff_t(end));
    return;
  }
}

using Edit = std::optional<std::vector<std::string>> (*)(std::vector<std::string> items,
                                                         const std::string& desktopFile);

DefaultsChange edit(std::string_view text, const std::string& desktopFile,
                    const std::vector<std::string>& types, Edit change, bool addMissing) {
  std::vector<std::string> lines = splitLines(text);
  DefaultsChange result;
  std::vector<bool> seen(types.size(), false);
  bool inGroup = false;
  // The index just after the group's last line with text, where new lines go, so that blank lines
  // before the next group stay behind them. None means that the text has no such group.
  std::optional<std::size_t> groupEnd;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = trimmed(lines[i]);
    if (line.starts_with("[")) {
      inGroup = line == kGroup;
      if (inGroup) groupEnd = i + 1;
      continue;
    }
    if (!inGroup) continue;
    if (!line.empty()) groupEnd = i + 1;
    std::optional<std::string> key = keyOf(line);
    if (!key) continue;
    auto type = std::find(types.begin(), types.end(), *key);
    if (type == types.end()) continue;
    // Set even when the line then stays as it is, or a second line for the type would be added
    // below.
    seen[type - types.begin()] = true;
    std::vector<std::string> items = splitList(line.substr(line.find('=') + 1));
    std::optional<std::vector<std::string>> changed = change(items, desktopFile);
    if (!changed) continue;
    result.changed.push_back(*key);
    // An emptied line is only marked here, since erasing it during the walk would shift the
    // positions that i and groupEnd stand for.
    lines[i] = changed->empty() ? std::string("\x01") : *key + "=" + joinList(*changed);
  }
  std::vector<std::string> added;
  if (addMissing) {
    for (std::size_t t = 0; t < types.size(); ++t) {
      if (seen[t]) continue;
      added.push_back(types[t] + "=" + desktopFile + ";");
      result.changed.push_back(types[t]);
    }
  }
  if (!added.empty()) {
    if (!groupEnd) {
      // Sets the new group off from the text before it. An empty text, or one that ends in a blank
      // line, needs no separator.
      if (!lines.empty() && !trimmed(lines.back()).empty()) lines.push_back("");
      lines.emplace_back(kGroup);
      groupEnd = lines.size();
    }
    // With the header, "a/b=x.desktop;", "" and "[Added Associations]" as the lines, groupEnd is
    // 2, so new lines land between the entry and the blank line.
    lines.insert(lines.begin() + std::ptrdiff_t(*groupEnd), added.begin(), added.end());
  }
  // Must follow the insertion, because groupEnd still counts the marked lines.
  std::erase(lines, std::string("\x01"));
  // Must follow the erasing, because a group whose entries are only marked does not look empty
  // yet.
  if (!addMissing) dropEmptyGroup(lines);
  for (const std::string& line : lines) result.text += line + "\n";
  return result;
}

}  // namespace

DefaultsChange withDefaultApplication(std::string_view text, const std::string& desktopFile,
                                      const std::vector<std::string>& types) {
  return edit(
      text, desktopFile, types,
      [](std::vector<std::string> items,
         const std::string& file) -> std::optional<std::vector<std::string>> {
        if (!items.empty() && items.front() == file) return std::nullopt;
        // Removing it first keeps it from being listed twice: "a.desktop;b.desktop;" with
        // b.desktop becomes "b.desktop;a.desktop;".
        std::erase(items, file);
        items.insert(items.begin(), file);
        return items;
      },
      true);
}

DefaultsChange withoutDefaultApplication(std::string_view text, const std::string& desktopFile,
                                         const std::vector<std::string>& types) {
  return edit(
      text, desktopFile, types,
      [](std::vector<std::string> items,
         const std::string& file) -> std::optional<std::vector<std::string>> {
        // A line without the file is neither rewritten nor reported. Where the file was the only
        // item, the empty list returned below makes edit drop the line.
        if (std::find(items.begin(), items.end(), file) == items.end()) return std::nullopt;
        std::erase(items, file);
        return items;
      },
      false);
}

}  // namespace appbundle
