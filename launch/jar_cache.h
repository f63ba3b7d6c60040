#pragma once

#include <optional>
#include <string>

#include "platform/bundle.h"

namespace launch {

/// Whether the name can stand as one file or folder name inside a cache folder: present, not
/// empty, not "." or "..", without a "/" or a NUL.
bool isSafeCacheName(const std::optional<std::string>& name);

/// The cached copy's file name: CFBundleName followed by ".jar", or the executable's file name
/// when CFBundleName could place the copy outside the cache folder (absent, empty, ".", "..",
/// a "/" or a NUL).
std::string cachedJarName(const std::optional<std::string>& bundleName,
                          const std::string& executableName);

/// Keeps a copy of the JVMApplicationBundle jar in the user's caches folder, refreshed when the
/// bundle's jar is newer, and returns the copy's path; nothing when the bundle names no jar or
/// the jar cannot be read. A launch only ever sees a whole copy.
std::optional<std::string> cacheApplicationJar(const platform::Bundle& bundle,
                                               const std::optional<std::string>& bundleName,
                                               const std::string& javaDirectory);

}  // namespace launch
