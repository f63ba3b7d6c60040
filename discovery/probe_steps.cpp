#include "discovery/probe_steps.h"

#include "platform/strings.h"

namespace discovery::detail {

std::string jdkVersionPiece(const std::string& text, std::size_t start) {
  std::string rest = platform::substringFromIndex(text, start);
  return platform::substringToIndex(rest, platform::rangeOf(rest, "/").value_or(kNotFound));
}

bool meetsRequirement(int found, int required, bool exact, platform::LogFormat<> mismatch) {
  if (!exact) return found >= required;
  if (found == required) return true;
  platform::nsLog(mismatch);
  return false;
}

}  // namespace discovery::detail
