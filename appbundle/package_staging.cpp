// The installed tree of the system packages, laid out in the work folder.
#include "appbundle/package_staging.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "appbundle/desktop_entry.h"
#include "appbundle/icon.h"
#include "base/strings.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"
#include "platform/process.h"
#include "platform/shared_object.h"

namespace appbundle::packaging {
namespace {

namespace fs = std::filesystem;

}  // namespace

void writeFile(const std::string& path, std::string_view bytes) {
  // A root starts out empty, so the parent folders are made here and callers can add files in any
  // order.
  platform::makeFolders(fs::path(path).parent_path().string());
  platform::writeNewFile(path, bytes);
}

// gzip -n: no name and no time in the header, so that the file is the same at every run.
void writeCompressed(const Plan& plan, const std::string& path, std::string_view text) {
  writeFile(path, text);
  // gzip replaces its input: after this call `path` is gone and only `path`.gz remains, so no
  // uncompressed copy ends up in the package. With -f it overwrites an existing .gz instead of
  // asking.
  runTool(plan.gzip, {"-n", "-9", "-f", path});
}

// Folders 0755, files 0755 when any execute bit is set and 0644 otherwise, whatever the bundle's
// files had from the umask that made them.
void normalizeModes(const std::string& root) {
  std::error_code error;
  constexpr fs::perms kAnyExecute =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  // The iterator below yields what lies inside `root` but not `root` itself, so its mode is set
  // separately.
  fs::permissions(root, static_cast<fs::perms>(0755), error);
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Setting permissions follows a link, so without this skip a link would change the mode of its
    // target, which may lie outside the tree.
    if (it->is_symlink()) continue;
    fs::perms mode = static_cast<fs::perms>(0644);
    // For example, a file with 0700 or 0710 becomes 0755, one with 0600 or 0664 becomes 0644, and
    // a folder gets 0755 whatever it had.
    if (it->is_directory() || (it->status().permissions() & kAnyExecute) != fs::perms::none) {
      mode = static_cast<fs::perms>(0755);
    }
    fs::permissions(it->path(), mode, error);
    if (error) fail(it->path().string() + ": its mode cannot be set: " + error.message());
  }
}

// Call this once the tree is complete, since a file written afterwards keeps its own mode and
// time. The variable is only tested for being set; the time itself comes from `plan.time`.
void settleTree(const Plan& plan, const std::string& root) {
  normalizeModes(root);
  if (platform::environmentVariable("SOURCE_DATE_EPOCH")) {
    platform::setTreeTimes(root, static_cast<std::int64_t>(plan.time));
  }
}

// Everything is copied first and stripped in place afterwards, so the bundle named by the plan is
// left unchanged and the returned paths stay valid.
std::vector<std::string> copyBundleStripped(const Plan& plan, const std::string& destination) {
  platform::makeFolders(fs::path(destination).parent_path().string());
  platform::copyTree(plan.bundle.bundlePath(), destination, platform::LinksOut::Refused);
  std::string launcher = destination + "/Contents/MacOS/" + plan.executableName;
  // With no strip mode given, strip removes all symbols that are not needed at run time by its
  // default. The dynamic symbol table is part of the loaded image and stays.
  runTool(plan.strip, {"--remove-section=.comment", "--remove-section=.note", launcher});
  for (const std::string& name : plan.addedExecutables) {
    runTool(plan.strip, {"--remove-section=.comment", "--remove-section=.note",
                         destination + "/Contents/MacOS/" + name});
  }
  // Stays empty when the plan has no runtime name, so callers need no separate check.
  std::vector<std::string> runtimeElf;
  if (plan.runtimeName) {
    runtimeElf = runtimeElfFiles(destination + "/Contents/PlugIns/" + *plan.runtimeName);
    for (const std::string& file : runtimeElf) {
      // Libraries get --strip-unneeded, which keeps the symbols that relocations refer to.
      runTool(plan.strip,
              {"--remove-section=.comment", "--remove-section=.note", "--strip-unneeded", file});
    }
  }
  return runtimeElf;
}

std::string installedBundlePath(const Plan& plan) {
  return plan.installDir + "/" + plan.appFolderName;
}

std::string commandLinkTarget(const Plan& plan) {
  std::string launcher = installedBundlePath(plan) + "/Contents/MacOS/" + plan.executableName;
  // A link within /usr is relative, one into another top-level folder (/opt) absolute, as
  // Debian's policy asks.
  if (!base::hasPrefix(launcher, "/usr/")) return launcher;
  // Dropping the four characters of "/usr" leaves a path that is correct from /usr/bin:
  // "/usr/lib/A.app/Contents/MacOS/A" becomes "../lib/A.app/Contents/MacOS/A".
  return ".." + launcher.substr(4);
}

// The bundle is copied first because the launcher's machine is read from that copy; the files
// outside the bundle follow. Modes and times are left as written, for settleTree to set
// afterwards.
Staged stageSystemTree(const Plan& plan, const std::string& root) {
  Staged staged;
  staged.root = root;
  // Joined without a separator, so the install folder has to begin with a slash.
  staged.bundle = root + installedBundlePath(plan);
  staged.runtimeElf = copyBundleStripped(plan, staged.bundle);
  // Those built for another machine (a program's natives for each platform) are no dependency
  // of this package's.
  std::optional<int> machine =
      platform::elfMachine(staged.bundle + "/Contents/MacOS/" + plan.executableName);
  // Searches the whole copy, so the runtime's files can appear here as well as in `runtimeElf`.
  for (std::string& file : runtimeElfFiles(staged.bundle)) {
    if (platform::elfMachine(file) == machine) staged.bundleElf.push_back(std::move(file));
  }

  // Writes below the root but records the path without it, so that `files` lists what the package
  // installs. Anything written by other means has to be recorded by hand, as the command link and
  // the changelog are.
  auto add = [&](const std::string& installed, std::string_view bytes) {
    writeFile(root + installed, bytes);
    staged.files.push_back(installed);
  };
  const std::string& id = plan.entry.id;
  DesktopEntry entry = plan.entry;
  // The menu entry must name the launcher where it will be installed, not in the work folder, so
  // `root` is left out.
  entry.executable = installedBundlePath(plan) + "/Contents/MacOS/" + plan.executableName;
  add("/usr/share/applications/" + id + ".desktop",
      formatDesktopEntry(entry, plan.icon.has_value()));
  // The application's icon under its id, each document icon under its type's icon name.
  auto addIcon = [&](const ThemeIconFiles& theme, const std::string& context,
                     const std::string& name) {
    // A size folder of "48x48" in the context "apps" gives
    // /usr/share/icons/hicolor/48x48/apps/<name>.png; the scalable folder alone takes .svg.
    for (const auto& [size, bytes] : theme.files) {
      add("/usr/share/icons/hicolor/" + size + "/" + context + "/" + name +
              (size == kScalableIconFolder ? ".svg" : ".png"),
          bytes);
    }
  };
  if (plan.icon) addIcon(*plan.icon, "apps", id);
  for (const auto& [launcherEntry, icon] : plan.launcherEntries) {
    DesktopEntry own = launcherEntry;
    // Only the file name of the entry's executable is kept, and it is placed in the installed
    // bundle's Contents/MacOS, whatever folder the entry named.
    own.executable = installedBundlePath(plan) + "/Contents/MacOS/" +
                     fs::path(launcherEntry.executable).filename().string();
    add("/usr/share/applications/" + own.id + ".desktop",
        formatDesktopEntry(own, icon.has_value()));
    if (icon) addIcon(*icon, "apps", own.id);
  }
  for (const auto& [name, theme] : plan.typeIcons) addIcon(theme, "mimetypes", name);
  if (plan.command) {
    std::string command = "/usr/bin/" + *plan.command;
    // The link does not go through writeFile, so its folder has to be made here.
    platform::makeFolders(root + "/usr/bin");
    // The target is the installed path without `root`; an absolute one therefore does not lead
    // into the staged tree.
    platform::makeSymbolicLink(commandLinkTarget(plan), root + command);
    staged.files.push_back(command);
  }
  if (plan.mimePackage) add("/usr/share/mime/packages/" + id + ".xml", *plan.mimePackage);

  // Filled by position, so the order must follow the fields of Metainfo; neighbouring strings
  // swapped by mistake would still compile.
  Metainfo metainfo{id,
                    plan.entry.name,
                    plan.synopsis,
                    plan.extendedDescription,
                    plan.license,
                    plan.version,
                    dateText(plan.time, "%Y-%m-%d"),
                    splitCategories(plan.entry.categories),
                    plan.mimeTypes,
                    plan.homepage,
                    plan.developer,
                    plan.screenshots};
  // An id of another form costs only the metainfo file: a message goes to stderr and staging
  // continues.
  if (isReverseDomainName(id)) {
    add("/usr/share/metainfo/" + id + ".metainfo.xml", formatMetainfo(metainfo));
  } else {
    std::fprintf(stderr,
                 "appbundle package: no AppStream metainfo: its id '%s' must be a reverse domain "
                 "name (com.example.App), which the bundle identifier gives "
                 "(create --identifier)\n",
                 id.c_str());
  }

  std::string doc = "/usr/share/doc/" + plan.package;
  std::string copyright =
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
      "Upstream-Name: " +
      plan.entry.name + "\n" + (plan.homepage ? "Source: " + *plan.homepage + "\n" : "") +
      "\nFiles: *\nCopyright: " +
      (plan.copyright.empty() ? "Copyright " + dateText(plan.time, "%Y") + " " + plan.maintainer
                              : plan.copyright) +
      "\nLicense: " + plan.license;
  std::string licenseText = plan.licenseText.value_or(
      "The license of this application was not given when it was packaged.");
  // With an empty synopsis the result begins with a line break, which ends the "License:" line.
  // The text follows as continuation lines, indented by a blank and with " ." for empty ones, so
  // it stays within that field.
  copyright += debianDescription("", licenseText) + "\n";
  add(doc + "/copyright", copyright);

  std::string fullVersion = plan.version + "-" + plan.release;
  // The "+0000" is literal text, so the date before it is to be read as UTC.
  std::string changelog = plan.package + " (" + fullVersion + ") unstable; urgency=medium\n\n" +
                          "  * Packaged from the application bundle " + plan.appFolderName +
                          ".\n\n -- " + plan.maintainer + "  " +
                          dateText(plan.time, "%a, %d %b %Y %H:%M:%S +0000") + "\n";
  // Debian names the changelog of a package with a revision changelog.Debian.gz.
  std::string changelogName =
      plan.type == PackageType::Deb ? "/changelog.Debian.gz" : "/changelog.gz";
  // Cuts ".gz" off, as writeCompressed appends it again: "/changelog.Debian.gz" is written as
  // "/changelog.Debian" and then compressed. The list of files gets the final name.
  writeCompressed(plan, root + doc + changelogName.substr(0, changelogName.size() - 3), changelog);
  staged.files.push_back(doc + changelogName);
  return staged;
}

}  // namespace appbundle::packaging
