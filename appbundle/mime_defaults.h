#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The user's default applications (mimeapps.list, in $XDG_CONFIG_HOME): the [Default
/// Applications] group, one line per MIME type listing desktop files in order of preference.
/// Only that group's lines for the given types change; every other line stays as it was.
namespace appbundle {

struct DefaultsChange {
  std::string text;
  /// The types whose line changed.
  std::vector<std::string> changed;
};

/// Puts `desktopFile` first for each type.
DefaultsChange withDefaultApplication(std::string_view text, const std::string& desktopFile,
                                      const std::vector<std::string>& types);

/// Takes `desktopFile` out of each type's line, and the line out when nothing is left in it.
DefaultsChange withoutDefaultApplication(std::string_view text, const std::string& desktopFile,
                                         const std::vector<std::string>& types);

}  // namespace appbundle
