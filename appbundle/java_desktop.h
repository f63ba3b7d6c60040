#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

/// Whether a program uses java.desktop (AWT, Swing), as the JDK's jdeps tells: what `create`
/// records as JVMNeedsDesktop and what `package` asks of an installed runtime.
namespace appbundle {

/// Every jar below the bundle's Contents/Java, and its Classes folder: what jdeps looks at.
std::vector<std::string> bundleClassPath(const std::string& bundlePath);

/// The JDK whose jdeps answers: `preferred` when it has bin/jdeps, else JAVA_HOME's, else the
/// one of the jdeps on PATH; none when there is no jdeps.
std::optional<std::string> jdepsHome(const std::optional<std::string>& preferred = std::nullopt);

/// Whether the program of these jars and class folders uses java.desktop, as jdeps of the JDK
/// at `jdkHome` (see jdepsHome) finds. The failure, when there is no JDK, nothing to look at or
/// jdeps fails, says why; whoever asks then takes the answer that can only be too much: yes.
/// Raises the exception of kind Interrupted when an interruption stopped jdeps.
base::Result<bool> usesJavaDesktop(const std::vector<std::string>& classPath,
                                   const std::optional<std::string>& jdkHome);

}  // namespace appbundle
