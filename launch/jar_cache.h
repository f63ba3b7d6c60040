#pragma once

#include <optional>
#include <string>

#include "launch/bundle.h"
#include "platform/log.h"

namespace launch {

/// Whether the name can stand as one file or folder name inside a cache folder: present, not
/// empty, not "." or "..", without a "/" or a NUL.
bool isSafeCacheName(const std::optional<std::string>& name);

/// The cached copy's file name: CFBundleName followed by ".jar", or the executable's file name
/// when CFBundleName could place the copy outside the cache folder (absent, empty, ".", "..",
/// a "/" or a NUL).
std::string cachedJarName(const std::optional<std::string>& bundleName,
                          const std::string& executableName);

/// What the jar cache step finds, before it changes anything.
struct JarCachePlan {
  std::string jarName;         // JVMApplicationBundle
  std::string applicationJar;  // the Java directory, "/" and JVMApplicationBundle
  std::string cachesFolder;    // the user's caches folder
  std::string cacheFolder;     // the shared jar cache folder below it
  std::string cachedJar;       // the copy's path
  bool readable = false;       // whether the application jar can be read
  /// Whether JVMApplicationBundle is a file name of the Java directory (no "/", not "." or
  /// ".."); a path that leads elsewhere is never copied, as `appbundle create` never writes one.
  bool plainName = true;
  std::optional<base::Date> sourceDate, destinationDate;
  /// Whether the copy is made: no cached copy yet, or the bundle's jar is newer.
  bool copies() const { return !destinationDate || (sourceDate && *sourceDate > *destinationDate); }
  /// What the class path starts with: the copy, when the jar can be read.
  std::optional<std::string> classPathEntry() const {
    return readable ? std::optional<std::string>(cachedJar) : std::nullopt;
  }
};

/// The step's plan; absent when the bundle names no application jar. Changes nothing.
/// `executableName` names the copy when CFBundleName cannot (see cachedJarName).
std::optional<JarCachePlan> planApplicationJarCache(const Bundle& bundle,
                                                    const std::optional<std::string>& bundleName,
                                                    const std::string& javaDirectory,
                                                    const std::string& executableName);

/// Carries the plan out: keeps a copy of the JVMApplicationBundle jar in the user's caches
/// folder, refreshed when the bundle's jar is newer, tracing each step. Nothing when the jar
/// cannot be read, nor (with a line always shown) when the key is no plain file name. A launch
/// only ever sees a whole copy.
void carryOutJarCache(const JarCachePlan& plan);

}  // namespace launch
