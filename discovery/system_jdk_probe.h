#pragma once

#include <optional>
#include <string>

#include "discovery/runtime_system.h"

/// The probe of the JDK the system reports.
/// Like every probe of the search (discovery/runtime_search_policy.h), it takes the required
/// major version, whether to trace and whether the version must match exactly.
namespace discovery {

/// The JDK that "/usr/libexec/java_home -v 1.7+" reports. Yields the reported home path,
/// trimmed, + "/jre/lib/jli/libjli.dylib".
std::optional<std::string> findJDKDylib(const RuntimeSystem& system, int required, bool trace,
                                        bool exact);

}  // namespace discovery
