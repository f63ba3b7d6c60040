#include "formats/jar_manifest.h"

#include <strings.h>

#include <vector>

#include "base/strings.h"

namespace formats {

std::optional<std::string> manifestMainAttribute(const std::string& manifest,
                                                 const std::string& name) {
  // Lines end in CR LF, LF or CR; a line that starts with one space continues the one before.
  std::vector<std::string> logical;
  std::size_t at = 0;
  while (at < manifest.size()) {
    std::size_t end = manifest.find_first_of("\r\n", at);
    if (end == std::string::npos) end = manifest.size();
    std::string line = manifest.substr(at, end - at);
    at = end;
    if (at < manifest.size() && manifest[at] == '\r') ++at;
    if (at < manifest.size() && manifest[at] == '\n') ++at;
    if (line.empty()) break;  // the main section ends at the first blank line
    if (line[0] == ' ' && !logical.empty()) {
      logical.back() += line.substr(1);
    } else {
      logical.push_back(std::move(line));
    }
  }
  for (const std::string& line : logical) {
    std::size_t colon = line.find(':');
    if (colon != name.size() || ::strncasecmp(line.c_str(), name.c_str(), name.size()) != 0) {
      continue;
    }
    // Blanks around the value are no part of it: a class name or a space-separated jar list.
    return base::trimmingWhitespaceAndNewlines(line.substr(colon + 1));
  }
  return std::nullopt;
}

std::string withoutManifestMainAttribute(const std::string& manifest, const std::string& name) {
  std::string kept;
  kept.reserve(manifest.size());
  bool dropping = false;
  std::size_t at = 0;
  while (at < manifest.size()) {
    std::size_t end = manifest.find_first_of("\r\n", at);
    if (end == std::string::npos) end = manifest.size();
    std::size_t next = end;
    if (next < manifest.size() && manifest[next] == '\r') ++next;
    if (next < manifest.size() && manifest[next] == '\n') ++next;
    if (end == at) {
      // The main section ends here; the rest stays as it is.
      kept.append(manifest, at, std::string::npos);
      return kept;
    }
    if (manifest[at] != ' ') {
      std::size_t colon = manifest.find(':', at);
      dropping = colon == at + name.size() &&
                 ::strncasecmp(manifest.c_str() + at, name.c_str(), name.size()) == 0;
    }
    if (!dropping) kept.append(manifest, at, next - at);
    at = next;
  }
  return kept;
}

}  // namespace formats
