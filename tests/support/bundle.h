#pragma once

#include <string>
#include <utility>
#include <vector>

namespace blackbox {

/// A folder made with mkdtemp under /tmp (links resolved, as the launcher sees its own path) and
/// removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// A property list value, described in a few lines of C++ and written as XML or binary.
struct Plist {
  enum class Kind { String, Boolean, Integer, Array, Dictionary };
  Kind kind = Kind::Dictionary;
  std::string string;
  bool boolean = false;
  long long integer = 0;
  std::vector<Plist> array;
  std::vector<std::pair<std::string, Plist>> dictionary;  // in the order written

  Plist() = default;
  Plist(const char* text) : kind(Kind::String), string(text) {}
  Plist(std::string text) : kind(Kind::String), string(std::move(text)) {}

  /// Sets the dictionary entry, replacing one of the same key in place, or adding it at the end.
  Plist& set(const std::string& key, Plist value);
  /// Drops the dictionary entry of that key, if any.
  Plist& erase(const std::string& key);

  std::string toXml() const;
  std::string toBinary() const;
};

Plist boolean(bool value);
Plist integer(long long value);
Plist array(std::vector<Plist> entries);
Plist dict(std::vector<std::pair<std::string, Plist>> entries);

/// The runtime library file in a bundled runtime: a copy of the stand-in library, or a link to it.
enum class RuntimeFile { Copy, Link };

/// Makes `<folder>/<name>.app` with the launcher copied to Contents/MacOS/<name>; every other
/// method writes its files at once.
class BundleBuilder {
 public:
  BundleBuilder(const std::string& folder, const std::string& name);

  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }
  std::string executable() const { return path_ + "/Contents/MacOS/" + name_; }
  std::string javaDirectory() const { return path_ + "/Contents/Java"; }
  std::string infoPlistPath() const { return path_ + "/Contents/Info.plist"; }

  BundleBuilder& writeInfo(const Plist& dictionary);
  BundleBuilder& writeBinaryInfo(const Plist& dictionary);
  BundleBuilder& writeRawInfo(const std::string& bytes);

  /// A file below Contents/Java, its folders made as needed.
  BundleBuilder& addJavaFile(const std::string& relative, const std::string& content = "");
  BundleBuilder& addJavaFolder(const std::string& relative);
  /// Contents/PlugIns/<name> with the stand-in library where the name's suffix puts it.
  BundleBuilder& addRuntime(const std::string& runtimeName, RuntimeFile how = RuntimeFile::Copy);
  /// Contents/Resources/<language>.lproj/Localizable.strings with the bytes given.
  BundleBuilder& addStrings(const std::string& language, const std::string& bytes);

  /// The library path inside a bundled runtime of that name.
  std::string runtimeLibrary(const std::string& runtimeName) const;

 private:
  std::string path_;
  std::string name_;
};

/// Writes the file, making its folders first; fails the test when it cannot.
void writeFile(const std::string& path, const std::string& content);
void makeFolders(const std::string& path);
/// Sets the file's modification time (seconds since 1970, UTC, and nanoseconds).
void setModificationTime(const std::string& path, long long seconds, long nanoseconds = 0);

}  // namespace blackbox
