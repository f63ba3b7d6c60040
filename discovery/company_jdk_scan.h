#pragma once

#include <optional>
#include <string>

#include "discovery/runtime_system.h"

/// The probe of the company-marked JDKs.
/// Like every probe of the search (discovery/runtime_search_policy.h), it takes the required
/// major version, whether to trace and whether the version must match exactly.
namespace discovery {

/// A company-marked JDK under "/Library/Java/JavaVirtualMachines": the first entry, in
/// descending name order, that qualifies. Yields its home path + "/jre/lib/jli/libjli.dylib".
std::optional<std::string> findBrevantaJDKDylib(const RuntimeSystem& system, int required,
                                                bool trace, bool exact);

}  // namespace discovery
