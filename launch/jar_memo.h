#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/class_path_memo.h"
#include "platform/file_system.h"
#include "platform/jar_manifest.h"

namespace launch {

/// What the start-up cache's name needs of a class path jar.
struct JarFacts {
  platform::JarManifestRead::Outcome outcome = platform::JarManifestRead::Outcome::NotReadable;
  std::optional<std::string> classPath;  // its manifest's Class-Path, when it has one
};

/// The jars' facts that earlier launches read, kept in the startup folder: a jar whose device,
/// inode, size, modification and change time are those remembered is not opened again; any
/// other is read, and remembered anew. A memo that cannot be read is an empty one.
class JarMemo {
 public:
  JarMemo() = default;
  static JarMemo read(const std::string& file);

  /// The facts of the jar at `path`, whose status is `status`.
  JarFacts factsOf(const std::string& path, const platform::FileStatus& status);

  /// The memo to write back, of the jars this launch asked for; absent when the file already
  /// holds just that.
  std::optional<std::string> update() const;

 private:
  std::unordered_map<std::string, formats::MemoEntry> remembered_;
  std::vector<formats::MemoEntry> asked_;
  bool changed_ = false;
};

/// The memo's file in a startup folder.
std::string jarMemoPath(const std::string& startupFolder);

}  // namespace launch
