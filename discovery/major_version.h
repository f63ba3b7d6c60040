#pragma once

#include <optional>
#include <string>

/// Reading the major version out of a version text.
namespace discovery {

/// The major version of a version text: N of the old "1.N" numbering ("1.8+", "1.8.0_402"), or
/// the leading number of today's ("17", "21.0.2", "25-ea"); 0 when none is recognised.
int extractMajorVersion(const std::optional<std::string>& text);

/// The major version a search asks for: that of the `JVMVersion` text, never below 7.
int requiredMajorVersion(const std::optional<std::string>& version);

}  // namespace discovery
