#include "discovery/probe_steps.h"

#include "base/strings.h"

namespace discovery::detail {

base::Result<std::string> jdkVersionPiece(const std::string& text, std::size_t start) {
  base::Result<std::string> rest = base::substringFromIndex(text, start);
  if (!rest) return rest;
  return base::substringToIndex(*rest, base::rangeOf(*rest, "/").value_or(kNotFound));
}

bool meetsRequirement(int found, int required, bool exact, platform::LogFormat<> mismatch) {
  if (!exact) return found >= required;
  if (found == required) return true;
  platform::nsLog(mismatch);
  return false;
}

std::nullopt_t searchFailed(const RuntimeSystem& system, const std::string& tool, bool trace,
                            platform::LogFormat<std::string> line, const base::Failure& failure) {
  if (trace || system.files.entryKind(tool) != platform::EntryKind::Missing) {
    platform::nsLog(line, failure.reason);
  }
  return std::nullopt;
}

}  // namespace discovery::detail
