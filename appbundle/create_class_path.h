#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The class path of a bundle that `create` makes: the jars given, in the order given, each
/// followed by the jars its manifest names, all inside Contents/Java.
namespace appbundle {

/// A file and where it is in Contents/Java ("app.jar", "lib/util.jar", "Classes").
struct PlacedFile {
  std::string source;
  std::string inBundle;
};

struct ClassPathPlan {
  /// The bundle's class path, in order; `copy` entries are files from outside that `create`
  /// copies in, the others come with the inputs.
  struct Entry {
    PlacedFile file;
    bool copy = false;
    /// The copy's manifest loses its Class-Path (with copying only): left as it is, it would
    /// name a jar that the bundle does not hold where it names it (one of the machine's, by an
    /// absolute path or one that climbs out of Contents/Java, another URL, another file).
    bool dropsClassPath = false;
  };
  std::vector<Entry> entries;
  /// Jars the class path reaches that stay outside the bundle (without copying).
  std::vector<std::string> outside;
  /// What was skipped, one line each (a named jar that does not exist).
  std::vector<std::string> skipped;
};

/// Plans the class path from `given` (its first entries, in order) and `held` (every file that
/// the inputs bring into Contents/Java, as a file or a link). A jar reached through a manifest
/// that the inputs bring is used where they put it: at the place of the path the manifest
/// names, else at the first place of the same file. With `copy`, each other jar reached is
/// copied into Contents/Java under its own name (made unique with "-2", "-3", ... when taken),
/// and the manifests that would then name what the bundle does not hold lose their Class-Path;
/// without it, the jar is listed as outside.
ClassPathPlan planClassPath(const std::vector<PlacedFile>& given,
                            const std::vector<PlacedFile>& held, bool copy);

/// A JVMClassPath entry of the form "$APP_ROOT/Contents/Java/DIR/*" (or ".../Java/*"): the jars
/// of that folder, as `java -cp DIR/*` takes them. The launcher passes the class path as it is,
/// and the JVM expands no "*" in it, so `create` lists those jars one by one.
bool isFolderWildcard(std::string_view entry);

/// Where a wildcard entry may point: a folder of Contents/Java, without "..".
bool isBundleFolderWildcard(std::string_view entry);

/// The jars directly in the folder that the wildcard `entry` names, among `held` (what the
/// inputs bring into Contents/Java), in the order of their names: ".jar" and ".JAR", as `java`
/// takes them.
std::vector<PlacedFile> jarsOfBundleFolder(std::string_view entry,
                                           const std::vector<PlacedFile>& held);

/// The JVMVersion that the class files of these jars need ("1.8+", "11+", "17+"): the newest
/// class file version, less 44; absent when they hold no class.
std::optional<std::string> javaVersionOfClasses(const std::vector<std::string>& jars);

}  // namespace appbundle
