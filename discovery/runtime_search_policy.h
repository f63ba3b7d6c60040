#pragma once

#include <optional>
#include <string>

#include "discovery/installed_runtimes.h"
#include "discovery/runtime_system.h"

/// Finding an installed Java runtime: the probes one after the other, then the installed
/// runtimes of this machine. Yields the absolute path of a runtime's launcher library, or
/// nothing, without testing whether that file exists. Each probe (plugin_jre_probe.h,
/// company_jdk_scan.h, system_jdk_probe.h) catches the platform exceptions raised inside it,
/// logs their reason and yields nothing.
namespace discovery {

/// The search policy: the required version (that of `version`, never below 7) and the probes
/// in order of preference, the first path found winning. Callers never set both preferences.
/// When every probe that the preferences allow has found nothing, the installed runtimes of
/// this machine are asked.
std::optional<std::string> findJavaDylib(const RuntimeSystem& system,
                                         const std::optional<std::string>& version,
                                         bool jrePreferred, bool jdkPreferred, bool trace,
                                         bool exact);

/// What the search found, and what it considered among the installed runtimes.
struct RuntimeSearch {
  std::optional<std::string> libraryPath;
  /// Present when the installed runtimes were asked.
  std::optional<InstalledSearch> installed;
};

/// The search of `findJavaDylib`, with what it considered; with `needsDesktop`, a headless
/// installed runtime does not qualify.
RuntimeSearch searchJavaRuntime(const RuntimeSystem& system,
                                const std::optional<std::string>& version, bool jrePreferred,
                                bool jdkPreferred, bool trace, bool exact,
                                bool needsDesktop = false);

}  // namespace discovery
