#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "platform/log.h"

/// Steps that the runtime probes share.
namespace discovery::detail {

/// The position a failed search stands for, as Foundation reports it: cutting a text there
/// raises the platform's range exception, which the probe's handler then logs.
inline constexpr std::size_t kNotFound = std::numeric_limits<std::ptrdiff_t>::max();

/// Where a JDK keeps its launcher library, below its home path.
inline constexpr const char* kJDKLibraryPath = "/jre/lib/jli/libjli.dylib";

/// Where the version piece of a JDK home path starts.
inline constexpr const char* kJDKVersionStart = "jdk1.";

/// The text from `start` up to the next "/" (for example "jdk1.8.0_202.jdk"). Raises the range
/// exception when no "/" follows.
std::string jdkVersionPiece(const std::string& text, std::size_t start);

/// Whether a found major version meets the required one: equal to it when `exact`, at least it
/// otherwise. An exact mismatch is logged with `mismatch`, trace flag or not.
bool meetsRequirement(int found, int required, bool exact, platform::LogFormat<> mismatch);

}  // namespace discovery::detail
