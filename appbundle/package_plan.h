#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appbundle/desktop_entry.h"
#include "appbundle/icon.h"
#include "appbundle/package.h"
#include "launch/bundle.h"
#include "platform/subprocess.h"

/// The parts of `appbundle package` that its writers share: the plan made from the bundle and the
/// options, checked before anything is made, and the running of the distributions' tools.
namespace appbundle::packaging {

/// Raises the exception of kind Package with the reason.
[[noreturn]] void fail(const std::string& reason);

/// Everything the package is made from, checked before anything is made.
struct Plan {
  PackageType type = PackageType::Deb;
  launch::Bundle bundle = launch::Bundle::atPath("/");
  DesktopEntry entry;
  std::string appFolderName;        // <Name>.app
  std::string executableName;       // in Contents/MacOS
  bool destinationMissing = false;  // --dest is made, and removed again on a failure
  std::string package;
  std::string version;
  std::string release;
  std::string maintainer;
  std::string license;
  std::optional<std::string> licenseText;
  std::string installDir;
  PackageArchitecture architecture;
  std::optional<std::string> runtimeName;  // the bundle's own runtime in Contents/PlugIns
  std::optional<JavaNeed> java;
  std::optional<ThemeIconFiles> icon;
  std::optional<std::string> homepage;
  std::string
      copyright;  // the copyright file's Copyright field, its lines after the first indented
  std::optional<std::string> developer;
  std::vector<std::string> screenshots;
  // The bundle's other executables (AppBundleLaunchers), copies of the launcher.
  std::vector<std::string> addedExecutables;
  // The menu entries of the bundle's other executables, each with its icon's files.
  std::vector<std::pair<DesktopEntry, std::optional<ThemeIconFiles>>> launcherEntries;
  std::optional<std::string> command;      // /usr/bin/<command>
  std::vector<std::string> debianDepends;  // what the user names, in Debian's syntax
  std::vector<std::string> rpmRequires;    // and in RPM's
  std::string synopsis;
  std::string extendedDescription;
  std::time_t time = 0;
  std::string output;  // the package file
  // The .rpm's rpmlint configuration, written beside it.
  std::string lintConfigName;
  std::optional<std::string> lintConfig;
  std::string outputName;
  std::vector<std::string> mimeTypes;      // the metainfo's media types: no URL schemes
  std::optional<std::string> mimePackage;  // the types the bundle defines, as shared-mime-info
  // The document icons: each defined type's icon name ("application-x-...") and its files.
  std::vector<std::pair<std::string, ThemeIconFiles>> typeIcons;
  // The tools, found up front.
  std::string dpkgDeb, dpkgShlibdeps, dpkgQuery, env, rpmbuild, tar, gzip, strip;
};

/// The plan, or the exception with the first thing that stops it.
Plan planPackage(const PackageOptions& options);

/// The libraries that the launcher loads itself, by the sonames it tries (in that order).
struct LoadedLibrary {
  std::vector<std::string> sonames;
};
const std::vector<LoadedLibrary>& loadedLibraries();

/// Runs the distribution's tool to its end (within the tool's time limit, stopped when the tool
/// is interrupted); raises the exception with its own message when it fails.
platform::SubprocessResult runTool(const std::string& tool,
                                   const std::vector<std::string>& arguments);

/// The time as strftime's format gives it, in UTC.
std::string dateText(std::time_t when, const char* format);

/// The categories of a desktop entry ("Office;Graphics;") one by one.
std::vector<std::string> splitCategories(const std::string& categories);

/// A file name: not empty, ".", "..", and without '/' or NUL.
bool isPlainName(std::string_view name);

/// A name that the packages' file lists take as it is: RPM's %files expands glob patterns and
/// quotes with '"'.
bool isPackagedFileName(std::string_view name);

/// The ELF files below a folder (the bundle's own runtime folder, or the whole bundle), in the
/// order of their paths; links are not followed.
std::vector<std::string> runtimeElfFiles(const std::string& runtimeFolder);

/// The names of the runtime's libraries among its ELF files: what the RPM's dependencies on its
/// own libraries name (libjvm.so).
std::vector<std::string> ownLibraryNames(const std::vector<std::string>& runtimeElf);

/// "com.example.App": two or more parts, none empty, as AppStream wants a component id.
bool isReverseDomainName(std::string_view id);

/// An absolute folder of plain characters, no "." or ".." step, not the root.
bool isSafeInstallDir(std::string_view dir);

}  // namespace appbundle::packaging
