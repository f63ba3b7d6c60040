#pragma once

#include <optional>
#include <string>

/// The bundle's string table: Contents/Resources/<lang>.lproj/Localizable.strings.
namespace formats {

/// The text of `key` in the bundle's default string table. Languages are tried in order:
/// those named by LANGUAGE (colon-separated), LC_ALL, LC_MESSAGES, LANG ("de_DE.UTF-8" tries
/// "de_DE", then "de"), then `developmentRegion`, then "en", "English", "Base"; the first
/// folder whose table has the key wins. A table may be an old-style strings file (UTF-8, or
/// UTF-16 with a byte-order mark) or an XML or binary property list. Absent when no table has
/// the key.
std::optional<std::string> localizedString(const std::string& bundlePath,
                                           const std::optional<std::string>& developmentRegion,
                                           const std::string& key);

}  // namespace formats
