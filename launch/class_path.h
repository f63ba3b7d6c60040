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

}  // namespace launch
