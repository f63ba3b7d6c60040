#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/property_list.h"

/// The bytes that the first process hands to the relaunched one (platform/handoff_file.h
/// carries them): a magic line, the bundle's path with its length, the packed dictionary of
/// settings with its length, and the packed plan that the first process made for the launch.
namespace formats {

/// What the first process handed over.
struct Handoff {
  PropertyList settings;  // the bundle's information dictionary
  PropertyList plan;      // a dictionary: what the first process planned (launch/handoff_plan.h)
};

/// The bytes for the settings and plan of the bundle at `bundlePath`; absent for a path too
/// long to record.
std::optional<std::string> handoffBytes(const std::string& bundlePath, const PropertyList& info,
                                        const PropertyList& plan);

/// The settings and plan in such bytes when they were written for the bundle at `bundlePath`
/// and both are dictionaries; absent otherwise.
std::optional<Handoff> readHandoff(std::string_view bytes, const std::string& bundlePath);

}  // namespace formats
