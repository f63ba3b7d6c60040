#include <vector>

#include "platform/paths.h"
#include "platform/user_folders.h"

namespace platform {

std::string expandingTilde(std::string_view path) {
  if (path == "~" || path.starts_with("~/")) return homeFolder() + std::string(path.substr(1));
  return std::string(path);
}

std::string standardizingPath(std::string_view path) {
  std::string expanded = expandingTilde(path);
  if (expanded.empty()) return expanded;
  bool absolute = expanded.front() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest = expanded;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    if (part == ".." && absolute) continue;
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace platform
