#pragma once

#include <optional>
#include <string>

#include "launch/preamble.h"

namespace launch {

/// The main class and the class path option ("-Djava.class.path=...").
struct ClassPath {
  std::string mainClassName;
  std::string option;
};

/// Requires a main class and a bundle path without ":", then builds the class path from
/// JVMClassPath (with "$JVM_RUNTIME" standing for `classPathRuntime`), or from the Java
/// directory, with the cached application jar first.
ClassPath buildClassPath(const LaunchSettings& settings,
                         const std::optional<std::string>& classPathRuntime);

/// The steps of buildClassPath, for a caller that runs the jar cache its own way:
/// the main class, after the two checks that come before the jar cache (raising their failures);
std::string requireMainClass(const platform::Bundle& bundle);
/// the bundle's Java directory;
std::string javaDirectoryOf(const platform::Bundle& bundle);
/// and the option, given the jar cache's result. Raises the failure for a Java directory that
/// cannot be listed.
std::string classPathOption(const platform::Bundle& bundle,
                            const std::optional<std::string>& cachedJar,
                            const std::optional<std::string>& classPathRuntime);

}  // namespace launch
