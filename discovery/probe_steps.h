#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

#include "discovery/runtime_system.h"
#include "platform/log.h"
#include "base/result.h"

/// Steps that the runtime probes share.
namespace discovery::detail {

/// The position a failed search stands for, as Foundation reports it: cutting a text there
/// gives the platform's range failure, which the probe then logs as its caught exception.
inline constexpr std::size_t kNotFound = std::numeric_limits<std::ptrdiff_t>::max();

/// Where a JDK keeps its launcher library, below its home path.
inline constexpr const char* kJDKLibraryPath = "/jre/lib/jli/libjli.dylib";

/// Where the version piece of a JDK home path starts.
inline constexpr const char* kJDKVersionStart = "jdk1.";

/// The text from `start` up to the next "/" (for example "jdk1.8.0_202.jdk"); the range
/// failure when no "/" follows.
base::Result<std::string> jdkVersionPiece(const std::string& text, std::size_t start);

/// Whether a found major version meets the required one: equal to it when `exact`, at least it
/// otherwise. An exact mismatch is logged with `mismatch`, trace flag or not.
bool meetsRequirement(int found, int required, bool exact, platform::LogFormat<> mismatch);

/// A probe's search exception, with the failure's reason: logged with `line`, whether or not
/// tracing, except for a `tool` that is not there at all (it never is on Linux), which is
/// worth a line only while tracing. The probe then yields nothing.
std::nullopt_t searchFailed(const RuntimeSystem& system, const std::string& tool, bool trace,
                            platform::LogFormat<std::string> line, const base::Failure& failure);

}  // namespace discovery::detail
