#include "discovery/major_version.h"

#include <string_view>

#include "base/strings.h"

namespace discovery {
namespace {

// Today's numbering ("17", "21.0.2", "25-ea"): a leading digit that does not start "1.".
bool isPresentDayNumbering(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string_view::npos) return false;
  std::string_view rest = text.substr(first);
  return rest.front() >= '0' && rest.front() <= '9' && !rest.starts_with("1.");
}

}  // namespace

int extractMajorVersion(const std::optional<std::string>& text) {
  if (!text) return 0;
  if (isPresentDayNumbering(*text)) return base::intValue(*text);
  std::optional<std::size_t> marker = base::rangeOf(*text, "1.");
  if (!marker) return 0;
  // The marker lies inside the text, so the rest is at most empty.
  std::string_view rest = std::string_view(*text).substr(*marker + 2);
  std::optional<std::size_t> point = base::rangeOf(rest, ".");
  return base::intValue(point ? rest.substr(0, *point) : rest);
}

}  // namespace discovery
