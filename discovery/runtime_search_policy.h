#pragma once

#include <optional>
#include <string>

#include "discovery/installed_runtimes.h"
#include "discovery/runtime_system.h"

/// Finding an installed Java runtime: each function yields the absolute path of a runtime's
/// launcher library, or nothing; none of them tests whether that file exists. Each probe takes
/// the required major version, whether trace lines are written, and whether the version must
/// match exactly rather than at least; it catches the platform exceptions raised inside it,
/// logs their reason and yields nothing.
namespace discovery {

/// The major version of a version text: N of the old "1.N" numbering ("1.8+", "1.8.0_402"), or
/// the leading number of today's ("17", "21.0.2", "25-ea"); 0 when none is recognised.
int extractMajorVersion(const std::optional<std::string>& text);

/// The major version a search asks for: that of the `JVMVersion` text, never below 7.
int requiredMajorVersion(const std::optional<std::string>& version);

/// The Java Internet plug-in's JRE, asked for its version with "-version". Yields the
/// plug-in's fixed library path.
std::optional<std::string> findJREDylib(const RuntimeSystem& system, int required, bool trace,
                                        bool exact);

/// A company-marked JDK under "/Library/Java/JavaVirtualMachines": the first entry, in
/// descending name order, that qualifies. Yields its home path + "/jre/lib/jli/libjli.dylib".
std::optional<std::string> findBrevantaJDKDylib(const RuntimeSystem& system, int required,
                                                bool trace, bool exact);

/// The JDK that "/usr/libexec/java_home -v 1.7+" reports. Yields the reported home path,
/// trimmed, + "/jre/lib/jli/libjli.dylib".
std::optional<std::string> findJDKDylib(const RuntimeSystem& system, int required, bool trace,
                                        bool exact);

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

/// The search of `findJavaDylib`, with what it considered.
RuntimeSearch searchJavaRuntime(const RuntimeSystem& system,
                                const std::optional<std::string>& version, bool jrePreferred,
                                bool jdkPreferred, bool trace, bool exact);

}  // namespace discovery
