#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "appbundle/package_plan.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"

/// The installed tree that the system packages hold, laid out in a work folder, and the writers
/// that make each type of package from the plan.
namespace appbundle::packaging {

/// The hidden work folder beside the package file; removed with everything in it at the end.
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& output) : folder_(platform::makeFolderBeside(output)) {}
  ~WorkFolder() { platform::removeItem(folder_); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& path() const { return folder_; }

 private:
  std::string folder_;
};

/// Writes a new file, making its folders.
void writeFile(const std::string& path, std::string_view bytes);

/// The text as a file compressed with gzip -n (no name and no time in the header, so that the
/// file is the same at every run), at `path` with ".gz" appended.
void writeCompressed(const Plan& plan, const std::string& path, std::string_view text);

/// Folders 0755, files 0755 when any execute bit is set and 0644 otherwise, whatever the bundle's
/// files had from the umask that made them.
void normalizeModes(const std::string& root);

/// The staged tree as every package type gives it, whatever the umask and the times of the copy:
/// the modes of normalizeModes, and with SOURCE_DATE_EPOCH, every item's time that one.
void settleTree(const Plan& plan, const std::string& root);

/// A copy of the bundle with the symbol tables out, as the distributions' own packages have their
/// programs and libraries (the launcher keeps its dynamic symbols, main among them). Returns the
/// ELF files of the bundle's own runtime.
std::vector<std::string> copyBundleStripped(const Plan& plan, const std::string& destination);

struct Staged {
  std::string root;
  std::string bundle;                   // the bundle's copy in the root
  std::vector<std::string> runtimeElf;  // its runtime's ELF files
  /// Every ELF file of the copy for the launcher's machine (the launcher, the runtime's, the
  /// application's own native libraries wherever they lie), in the order of their paths.
  std::vector<std::string> bundleElf;
  std::vector<std::string> files;  // outside the bundle, as installed ("/usr/share/...")
};

/// Where the bundle is installed: <install dir>/<Name>.app.
std::string installedBundlePath(const Plan& plan);

/// What /usr/bin/<command> leads to: the installed launcher, by a relative path when the bundle
/// is installed below /usr, else by its absolute path.
std::string commandLinkTarget(const Plan& plan);

/// The system packages' tree below `root`: the bundle, its menu entry, icons, metainfo and
/// documents.
Staged stageSystemTree(const Plan& plan, const std::string& root);

/// The writers: each makes work/<plan.outputName> in the work folder.
void makeDeb(const Plan& plan, const std::string& work);
void makeRpm(const Plan& plan, const std::string& work);
void makeTarGz(const Plan& plan, const std::string& work);

}  // namespace appbundle::packaging
