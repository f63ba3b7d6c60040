#include <algorithm>

#include "discovery/runtime_search.h"
#include "platform/log.h"

namespace discovery {
namespace {

// No runtime older than Java 7 is ever accepted, whatever the bundle asks for.
constexpr int kLowestMajorVersion = 7;

}  // namespace

const RuntimeSystem& installedSystem() {
  static const platform::FileSystem files{};
  static const platform::TaskRunner tasks{};
  static const RuntimeSystem system{files, tasks};
  return system;
}

std::optional<std::string> findJavaDylib(const RuntimeSystem& system,
                                         const std::optional<std::string>& version,
                                         bool jrePreferred, bool jdkPreferred, bool trace,
                                         bool exact) {
  int required = std::max(extractMajorVersion(version), kLowestMajorVersion);
  if (trace) platform::nsLog("Searching for a Java %d", required);

  if (jdkPreferred) {
    if (trace) platform::nsLog("A JDK is preferred; will not search for a JRE.");
  } else {
    if (std::optional<std::string> found = findJREDylib(system, required, trace, exact)) {
      return found;
    }
    if (trace) platform::nsLog("No matching JRE found.");
  }

  if (jrePreferred) {
    if (trace) platform::nsLog("A JRE is preferred; will not search for a JDK.");
    return std::nullopt;
  }
  if (std::optional<std::string> found = findBrevantaJDKDylib(system, required, trace, exact)) {
    return found;
  }
  return findJDKDylib(system, required, trace, exact);
}

}  // namespace discovery
