#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/property_list.h"

/// The bytes of the settings that the first process hands to the relaunched one
/// (platform/settings_handoff.h carries them): a magic line, the bundle's path with its length,
/// the packed dictionary.
namespace formats {

/// The bytes for the settings of the bundle at `bundlePath`; absent for a path too long to
/// record.
std::optional<std::string> handedSettingsBytes(const std::string& bundlePath,
                                               const PropertyList& info);

/// The settings in such bytes when they were written for the bundle at `bundlePath` and hold a
/// dictionary; absent otherwise.
std::optional<PropertyList> handedSettings(std::string_view bytes, const std::string& bundlePath);

}  // namespace formats
