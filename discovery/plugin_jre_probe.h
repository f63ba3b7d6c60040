#pragma once

#include <optional>
#include <string>

#include "discovery/runtime_system.h"

/// The probe of the Java Internet plug-in's JRE.
/// Like every probe of the search (discovery/runtime_search_policy.h), it takes the required
/// major version, whether to trace and whether the version must match exactly.
namespace discovery {

/// The Java Internet plug-in's JRE, asked for its version with "-version". Yields the
/// plug-in's fixed library path.
std::optional<std::string> findJREDylib(const RuntimeSystem& system, int required, bool trace,
                                        bool exact);

}  // namespace discovery
