#pragma once

#include <optional>
#include <string>
#include <vector>

#include "launch/bundle.h"

namespace launch {

/// The entries of the Java command line besides the class path and the main class. The three
/// lists are still unexpanded.
struct JvmOptions {
  std::string libraryPathOption;
  std::vector<std::string> jvmOptions;
  std::vector<std::string> defaultOptions;
  /// The user's overrides that went into `defaultOptions` (read only when the bundle has some).
  std::vector<std::pair<std::string, std::string>> userOverrides;
  std::vector<std::string> jvmArguments;
  /// The module path option, already expanded; it stands after the default options, right
  /// before the main class or module.
  std::vector<std::string> moduleOptions;
  std::string libraryDirectoryProperty;
  std::string sandboxProperty;
  std::string documentsDirectoryProperty;
  std::string applicationSupportDirectoryProperty;
  std::string cachesDirectoryProperty;
};

/// The options for the bundle on the runtime whose first library path entry is
/// `absoluteRuntimePath` and whose home is `runtimeHome`. java.library.path names that entry and
/// the bundle's Contents/MacOS, then the folders the runtime itself would search without the
/// option (its compiled-in default), where its virtual machine library tells them.
JvmOptions gatherJvmOptions(const Bundle& bundle,
                            const std::optional<std::string>& absoluteRuntimePath,
                            const std::optional<std::string>& runtimeHome);

/// The runtime's own default library folders, read from the first virtual machine library found
/// below its home; absent when none tells them.
std::optional<std::string> runtimeLibraryFolders(const std::optional<std::string>& runtimeHome);

/// The user's overrides of the default options: the "JVMOptions/" entry of the application's
/// defaults under "/<identifier with / for .>/"; none without an identifier.
std::vector<std::pair<std::string, std::string>> userOptionOverrides(
    const std::optional<std::string>& identifier);

/// The default options: JVMDefaultOptions in the order the Info.plist gives them, each user
/// override replacing its entry in place, and keys only the overrides have after them.
std::vector<std::string> effectiveDefaultOptions(
    const std::vector<std::pair<std::string, std::string>>& defaults,
    const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace launch
