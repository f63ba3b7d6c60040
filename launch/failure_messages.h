#pragma once

#include <optional>
#include <string>

/// The texts of the launch failures: the bundle's own, from its string table, else the
/// launcher's English ones.
namespace launch {

/// The text of `key` in the bundle's string table (formats/localized_strings.h tells which
/// tables are tried), or the launcher's own English text for it when no table has it (the key
/// itself for a key the launcher has no text for).
std::string failureMessage(const std::string& bundlePath,
                           const std::optional<std::string>& developmentRegion,
                           const std::string& key);

/// Formats a localized text that takes one int (the required major version). The text is used
/// as a format only when its conversions are exactly one %d (plus any %%); otherwise the
/// launcher's own text for `key` is formatted instead.
std::string formatWithMajorVersion(const std::string& text, const std::string& key, int version);

}  // namespace launch
