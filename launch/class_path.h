#pragma once

#include <optional>
#include <string>

#include "launch/bundle.h"

namespace launch {

/// The main class, after the two checks that come before the jar cache (raising their failures).
std::string requireMainClass(const Bundle& bundle, bool trace);

/// The bundle's Java directory.
std::string javaDirectoryOf(const Bundle& bundle);

/// The class path option ("-Djava.class.path=..."): the cached application jar first, then
/// JVMClassPath (with "$JVM_RUNTIME" standing for `classPathRuntime`), or the Java directory.
/// Raises the failure for a Java directory that cannot be listed.
std::string classPathOption(const Bundle& bundle, const std::optional<std::string>& cachedJar,
                            const std::optional<std::string>& classPathRuntime, bool trace);

}  // namespace launch
