#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/strings.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/user_folders.h"

namespace platform {
namespace {

std::optional<std::string> absoluteVariable(const char* name) {
  auto value = environmentVariable(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

// Reads XDG_DOCUMENTS_DIR="$HOME/Documents" from a user-dirs.dirs file: only a value that is
// "$HOME/..." or absolute counts, as xdg-user-dirs writes it.
std::optional<std::string> userDirsDocuments() {
  std::string config = absoluteVariable("XDG_CONFIG_HOME").value_or(homeFolder() + "/.config");
  // Read on every launch: only the start of an outsized file counts.
  constexpr std::size_t kUserDirsLimit = 64 << 10;
  const std::string file = readFilePrefix(config + "/user-dirs.dirs", kUserDirsLimit).value_or("");
  std::optional<std::string> found;
  // Split by hand: a string stream would bring the C++ locales into every start.
  for (std::size_t start = 0, end; start < file.size(); start = end + 1) {
    end = std::min(file.find('\n', start), file.size());
    std::string_view text = std::string_view(file).substr(start, end - start);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (!text.starts_with(key)) continue;
    text.remove_prefix(key.size());
    if (text.size() < 2 || text.front() != '"') continue;
    std::size_t close = text.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string value(text.substr(1, close - 1));
    value = base::replacingOccurrences(value, "\\\"", "\"");
    if (value.starts_with("$HOME")) {
      value = homeFolder() + value.substr(5);
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    found = standardizingPath(value);
  }
  return found;
}

}  // namespace

std::string homeFolder() {
  // An empty or relative HOME would put the preferences and the jar cache in the working
  // directory, where anyone who can write there plants options or jars.
  if (auto home = absoluteVariable("HOME")) return *home;
  if (const passwd* entry = getpwuid(getuid());
      entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
    return entry->pw_dir;
  }
  return "/";
}

std::string libraryFolder() {
  return absoluteVariable("XDG_DATA_HOME").value_or(homeFolder() + "/.local/share");
}

std::string documentsFolder() {
  return userDirsDocuments().value_or(homeFolder() + "/Documents");
}

std::string applicationSupportFolder() {
  return libraryFolder();
}

std::string configFolder() {
  return absoluteVariable("XDG_CONFIG_HOME").value_or(homeFolder() + "/.config");
}

std::string stateFolder() {
  return absoluteVariable("XDG_STATE_HOME").value_or(homeFolder() + "/.local/state");
}

std::string cachesFolder() {
  return absoluteVariable("XDG_CACHE_HOME").value_or(homeFolder() + "/.cache");
}

}  // namespace platform
