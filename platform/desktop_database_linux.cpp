#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "platform/desktop_database.h"
#include "platform/process.h"
#include "platform/user_folders.h"

namespace platform {
namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); });
  return text;
}

bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The first word of each line of a database file: a type in `types`, an alias and its type in
// `aliases`. A database file is small (a few hundred KB); a larger one is no database.
void addTypes(const std::string& path, std::set<std::string>& types) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > (off_t{16} << 20)) {
    return;
  }
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = 0;
    while (at < line.size()) {
      std::size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      if (end > at) types.insert(lowerCase(line.substr(at, end - at)));
      at = end + 1;
    }
  }
}

// The entry `<rest>.desktop` below `folder`, where each "-" of `rest` may also be a subfolder.
std::optional<std::string> entryBelow(const std::string& folder, const std::string& rest,
                                      int depth) {
  std::string direct = folder + "/" + rest + ".desktop";
  if (isFile(direct)) return direct;
  if (depth == 0) return std::nullopt;
  for (std::size_t dash = rest.find('-'); dash != std::string::npos;
       dash = rest.find('-', dash + 1)) {
    std::string subfolder = folder + "/" + rest.substr(0, dash);
    if (dash == 0 || !isFolder(subfolder)) continue;
    if (auto found = entryBelow(subfolder, rest.substr(dash + 1), depth - 1)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> systemDataFolders() {
  std::string list = environmentVariable("XDG_DATA_DIRS").value_or("");
  if (list.empty()) list = "/usr/local/share:/usr/share";
  std::string own = applicationSupportFolder();
  std::vector<std::string> folders;
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t end = list.find(':', at);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(at, end - at);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && folder.front() == '/' && folder != own &&
        std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
    at = end + 1;
  }
  return folders;
}

std::set<std::string> systemMimeTypes() {
  std::set<std::string> types;
  for (const std::string& folder : systemDataFolders()) {
    addTypes(folder + "/mime/types", types);
    addTypes(folder + "/mime/aliases", types);
  }
  return types;
}

std::optional<std::string> systemDesktopEntry(const std::string& name) {
  for (const std::string& folder : systemDataFolders()) {
    // Subfolders of subfolders are rare; a few levels cover what menus install.
    if (auto found = entryBelow(folder + "/applications", name, 4)) return found;
  }
  return std::nullopt;
}

}  // namespace platform
