#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

/// A Java runtime's "release" file in its home folder: lines of the form KEY="value", such as
/// JAVA_VERSION="17.0.15" and JAVA_RUNTIME_VERSION="17.0.15+6-Debian-1deb12u1".
namespace discovery {

using ReleaseEntries = std::vector<std::pair<std::string, std::string>>;

/// Only this much of a release file is read; a real one is a few hundred bytes.
inline constexpr std::size_t kReleaseFileLimit = 64 * 1024;

/// Every KEY="value" line of the text, in order. The value runs from the opening double quote to
/// the next one on the same line; a line of another form (no "=", a key with other characters
/// than letters, digits and "_", no opening quote, no closing one) is skipped.
ReleaseEntries parseReleaseFile(std::string_view text);

/// The entries of `<home>/release`, of which only the first 64 KiB are read; absent when that
/// is not a regular file (missing, a folder, a named pipe) or cannot be read.
std::optional<ReleaseEntries> readReleaseFile(const platform::FileSystem& files,
                                              const std::string& home);

/// The value of the first entry named `key`.
std::optional<std::string> releaseValue(const ReleaseEntries& entries, std::string_view key);

}  // namespace discovery
