#include <string_view>

#include "discovery/runtime_search.h"
#include "platform/strings.h"

namespace discovery {

int extractMajorVersion(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::optional<std::size_t> marker = platform::rangeOf(*text, "1.");
  if (!marker) return 0;
  // The marker lies inside the text, so the rest is at most empty.
  std::string_view rest = std::string_view(*text).substr(*marker + 2);
  std::optional<std::size_t> point = platform::rangeOf(rest, ".");
  return platform::intValue(point ? rest.substr(0, *point) : rest);
}

}  // namespace discovery
