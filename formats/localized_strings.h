#pragma once

#include <optional>
#include <string>

/// The bundle's string table: Contents/Resources/<lang>.lproj/Localizable.strings.
namespace platform {

/// The text of `key` in the bundle's default string table. Languages are tried in order:
/// those named by LANGUAGE (colon-separated), LC_ALL, LC_MESSAGES, LANG ("de_DE.UTF-8" tries
/// "de_DE", then "de"), then `developmentRegion`, then "en", "English", "Base"; the first
/// folder whose table has the key wins. A table may be an old-style strings file (UTF-8, or
/// UTF-16 with a byte-order mark) or an XML or binary property list. A key that no table has
/// gives the launcher's own English text for it (or the key itself for an unknown key).
std::string localizedString(const std::string& bundlePath,
                            const std::optional<std::string>& developmentRegion,
                            const std::string& key);

/// Formats a localized text that takes one int (the required major version). The text is used
/// as a format only when its conversions are exactly one %d (plus any %%); otherwise the
/// launcher's own text for `key` is formatted instead.
std::string formatWithMajorVersion(const std::string& text, const std::string& key, int version);

}  // namespace platform
