#pragma once

#include <optional>
#include <set>
#include <string>

#include "base/result.h"

/// A jar's table of contents and manifest, read with libzip.
namespace formats {

struct JarFile {
  /// Every entry's name, as the jar gives it ("example/Main.class", "META-INF/MANIFEST.MF").
  std::set<std::string> entries;
  /// The manifest's main section, or absent when the jar has no manifest.
  std::optional<std::string> manifest;

  /// The manifest's main attribute of that name ("Main-Class"), as `manifestMainAttribute` reads
  /// it.
  std::optional<std::string> manifestAttribute(const std::string& name) const;

  /// Whether the jar holds the class (a binary name such as "example.Main"), also in a
  /// multi-release version folder.
  bool holdsClass(const std::string& className) const;

  /// Whether the jar is signed: it holds a signature file, META-INF/<name>.SF.
  bool isSigned() const;
};

/// The newest class file major version of the jar's classes (52 for Java 8, 61 for Java 17),
/// leaving out the multi-release version folders and module-info; absent when it holds no class.
std::optional<int> newestClassFileVersion(const std::string& path);

/// Writes the jar's manifest anew without that main-section attribute, when it has one. Raises
/// the exception of kind File, naming the jar, when the jar cannot be rewritten.
/// Returns whether the manifest named the attribute.
bool dropManifestAttribute(const std::string& path, const std::string& name);

/// The bytes of the jar's entry of that name (at most 64 MiB); absent when the jar or the entry
/// cannot be read.
std::optional<std::string> readJarEntry(const std::string& path, const std::string& name);

/// Whether the jar is a modular one: it holds module-info.class at its root or in a version
/// folder of a multi-release jar.
bool isModularJar(const JarFile& jar);

/// Removes the jar's module descriptors (see isModularJar). Raises base::Exception of the kind
/// File, naming the jar, when it cannot be rewritten.
void dropModuleDescriptors(const std::string& path);

/// Reads the jar; the failure gives libzip's reason when it is no readable zip file.
base::Result<JarFile> readJarFile(const std::string& path);

}  // namespace formats
