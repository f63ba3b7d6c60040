#pragma once

#include <optional>
#include <string>

/// The text of a jar's manifest (platform/jar_manifest.h reads it from the jar).
namespace formats {

/// The value of a main-section attribute of a manifest (the name compared without regard to
/// case, as Java compares it), continuation lines joined and blanks around it trimmed; absent
/// when it is not there.
std::optional<std::string> manifestMainAttribute(const std::string& manifest,
                                                 const std::string& name);

/// The manifest without that main-section attribute (its continuation lines too); every other
/// byte stays as it was.
std::string withoutManifestMainAttribute(const std::string& manifest, const std::string& name);

}  // namespace formats
