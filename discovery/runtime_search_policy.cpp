#include "discovery/runtime_search_policy.h"

#include <algorithm>

#include "discovery/company_jdk_scan.h"
#include "discovery/major_version.h"
#include "discovery/plugin_jre_probe.h"
#include "discovery/runtime_system.h"
#include "discovery/system_jdk_probe.h"
#include "platform/log.h"

namespace discovery {
namespace {

// No runtime older than Java 7 is ever accepted, whatever the bundle asks for.
constexpr int kLowestMajorVersion = 7;

}  // namespace

int requiredMajorVersion(const std::optional<std::string>& version) {
  return std::max(extractMajorVersion(version), kLowestMajorVersion);
}

const RuntimeSystem& installedSystem() {
  static const platform::FileSystem files{};
  static const platform::TaskRunner tasks{};
  static const RuntimeSystem system{files, tasks};
  return system;
}

RuntimeSearch searchJavaRuntime(const RuntimeSystem& system,
                                const std::optional<std::string>& version, bool jrePreferred,
                                bool jdkPreferred, bool trace, bool exact, bool needsDesktop) {
  int required = requiredMajorVersion(version);
  if (trace) platform::nsLog("Searching for a Java %d", required);
  auto found = [](std::optional<std::string> path) { return RuntimeSearch{std::move(path), {}}; };

  if (jdkPreferred) {
    if (trace) platform::nsLog("A JDK is preferred; will not search for a JRE.");
  } else {
    if (std::optional<std::string> path = findJREDylib(system, required, trace, exact)) {
      return found(path);
    }
    if (trace) platform::nsLog("No matching JRE found.");
  }

  if (jrePreferred) {
    if (trace) platform::nsLog("A JRE is preferred; will not search for a JDK.");
  } else {
    if (std::optional<std::string> path = findBrevantaJDKDylib(system, required, trace, exact)) {
      return found(path);
    }
    if (std::optional<std::string> path = findJDKDylib(system, required, trace, exact)) {
      return found(path);
    }
  }
  // The fixed locations above never exist on Linux; what Linux users have installed comes last,
  // whatever the preferences say (there is no plug-in JRE to prefer or avoid here).
  RuntimeSearch search;
  search.installed = findInstalledRuntime(system, required, exact, trace, needsDesktop);
  search.libraryPath = search.installed->libraryPath();
  return search;
}

std::optional<std::string> findJavaDylib(const RuntimeSystem& system,
                                         const std::optional<std::string>& version,
                                         bool jrePreferred, bool jdkPreferred, bool trace,
                                         bool exact) {
  return searchJavaRuntime(system, version, jrePreferred, jdkPreferred, trace, exact).libraryPath;
}

}  // namespace discovery
