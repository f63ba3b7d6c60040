#pragma once

#include <optional>
#include <string>
#include <string_view>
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
  /// The user's options file, `<config folder>/<identifier>/jvm.options`, and the options it
  /// holds, which follow the default options so that the user's win; no path without an
  /// identifier that can name a folder.
  std::optional<std::string> userOptionsFile;
  std::vector<std::string> userFileOptions;
  /// Where the JVM writes a crash report (`<state folder>/<identifier>`), and the option that
  /// says so, after the user's; both absent when an option already names the file.
  std::optional<std::string> crashReportFolder;
  std::optional<std::string> crashReportOption;
  std::vector<std::string> jvmArguments;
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
/// below its home that tells them (remembered for that file, launch/file_memo.h); absent when
/// none does.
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

/// The options of a user's options file: one a line, surrounding blanks dropped, blank lines
/// and lines starting with "#" left out.
std::vector<std::string> optionFileLines(std::string_view text);

/// Reads the user's options file: none when it is missing; a file that cannot be read, is larger
/// than 1 MiB or is not UTF-8 text is named in one warning and gives none.
std::vector<std::string> readUserOptionsFile(const std::string& path);

/// The crash report option for reports in `folder`: "-XX:ErrorFile=<folder>/hs_err_pid%p.log",
/// with a "%" of the folder doubled, as the JVM expands the value.
std::string crashReportOptionFor(const std::string& folder);

/// Where each option before the main class comes from, in the command line's order: "bundle"
/// (JVMOptions and JVMDefaultOptions), "preferences" (a user override), the options file's path,
/// or "launcher" (the crash report option).
std::vector<std::string> optionOrigins(const Bundle& bundle, const JvmOptions& options);

}  // namespace launch
