#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "launch/bundle.h"

namespace launch {

/// The main class, after the two checks that come before the jar cache (or their failures). A
/// bundle with a main module (JVMMainModule) may leave the class to the module's descriptor:
/// then it is absent.
base::Result<std::optional<std::string>> requireMainClass(const Bundle& bundle, bool trace);

/// The command line's entry that names what runs, as java's own "-m module/class" gives it to
/// the runtime: "--module=<JVMMainModule>[/<class>]", or the main class itself.
std::string mainEntry(const std::optional<std::string>& mainModule,
                      const std::optional<std::string>& mainClass);

/// Whether a command line entry is the main module's ("--module=...").
bool isMainModuleEntry(const std::string& entry);

/// JVMModulePath's entries, "$APP_ROOT" and "$JVM_RUNTIME" expanded as for the class path.
std::vector<std::string> modulePathOf(const Bundle& bundle,
                                      const std::optional<std::string>& classPathRuntime,
                                      bool trace);

/// The bundle's Java directory.
std::string javaDirectoryOf(const Bundle& bundle);

/// The class path's entries: the cached application jar first, then JVMClassPath (with
/// "$JVM_RUNTIME" standing for `classPathRuntime`), or the Java directory's Classes folder and
/// jars. The launch failure for a Java directory that cannot be listed.
base::Result<std::vector<std::string>> classPathOf(
    const Bundle& bundle, const std::optional<std::string>& cachedJar,
    const std::optional<std::string>& classPathRuntime, bool trace);

}  // namespace launch
