// appbundle desktop: the bundle's menu entry and icon in the user's desktop folders.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appbundle/desktop_entry.h"
#include "appbundle/icon.h"
#include "appbundle/mime_defaults.h"
#include "appbundle/mime_package.h"
#include "appbundle/tool.h"
#include "base/exception.h"
#include "base/strings.h"
#include "launch/bundle.h"
#include "platform/desktop_database.h"
#include "platform/file_system.h"
#include "platform/file_writing.h"
#include "platform/subprocess.h"
#include "platform/user_folders.h"

namespace appbundle {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: appbundle desktop (--print | --install [--default-handler] | --uninstall) BUNDLE\n"
    "       appbundle desktop --uninstall IDENTIFIER\n"
    "       appbundle desktop --list\n"
    "\n"
    "  --print      write the bundle's desktop entry to standard output\n"
    "  --install    put the entry into $XDG_DATA_HOME/applications and the icon, one PNG per\n"
    "               size (an SVG icon as it is, in scalable), into $XDG_DATA_HOME/icons/hicolor;\n"
    "               the document types the bundle defines into $XDG_DATA_HOME/mime/packages\n"
    "  --default-handler\n"
    "               with --install: make the bundle the user's default application for its\n"
    "               document types and URL schemes ($XDG_CONFIG_HOME/mimeapps.list)\n"
    "  --uninstall  remove what --install wrote for this bundle, or for the entry of that\n"
    "               identifier (also once the bundle is gone)\n"
    "  --list       the entries --install wrote: identifier and executable\n";

enum class Mode { Print, Install, Uninstall, List };

// The theme folder of an SVG icon, written as it is.
constexpr std::string_view kScalable = kScalableIconFolder;

[[noreturn]] void fail(const std::string& reason) {
  throw base::Exception(base::FailureKind::Desktop, reason);
}

// The user's folders, from $XDG_DATA_HOME (else ~/.local/share) and $XDG_CONFIG_HOME.
struct Destination {
  std::string applications;
  std::string icons;
  std::string mime;
  std::string mimeApps;

  Destination() {
    std::string data = platform::applicationSupportFolder();
    applications = data + "/applications";
    icons = data + "/icons/hicolor";
    mime = data + "/mime";
    mimeApps = platform::configFolder() + "/mimeapps.list";
  }
  std::string packagePath(const std::string& id) const { return mime + "/packages/" + id + ".xml"; }
  // A document icon's record, "<N>x<N>/<icon name>" (or "scalable/<icon name>").
  std::string typeIconPath(const std::string& record) const {
    std::size_t slash = record.find('/');
    std::string size = record.substr(0, slash);
    return icons + "/" + size + "/mimetypes/" + record.substr(slash + 1) +
           (size == kScalable ? ".svg" : ".png");
  }
  std::string entryPath(const std::string& id) const {
    return applications + "/" + id + ".desktop";
  }
  std::string iconPath(const std::string& size, const std::string& id) const {
    return icons + "/" + size + "/apps/" + id + (size == kScalable ? ".svg" : ".png");
  }
};

launch::Bundle openBundle(const std::string& argument) {
  std::optional<std::string> folder = bundleFolderPath(argument);
  if (!folder) fail(argument + ": no such bundle folder");
  return launch::Bundle::atPath(*folder);
}

void note(const std::string& text) {
  std::fprintf(stderr, "appbundle desktop: %s\n", text.c_str());
}

// What an install wrote, as its entry records it.
struct InstallRecord {
  std::vector<std::string> iconSizes;
  std::vector<std::string> typeIcons;
  bool package = false;
  std::vector<std::string> defaults;
  std::vector<std::string> launchers;     // the executables whose entries it wrote
  std::optional<std::string> launcherOf;  // in an executable's entry: the bundle's id
};

// A document icon's record names a size folder and a MIME type's icon name, nothing else.
bool isTypeIconRecord(const std::string& record) {
  std::size_t slash = record.find('/');
  if (slash == std::string::npos) return false;
  std::string size = record.substr(0, slash);
  if (size != kScalable && !isIconSizeName(size)) return false;
  std::string name = record.substr(slash + 1);
  return name != "." && name != ".." && isValidMimeType("a/" + name);
}

std::vector<std::string> recordedWhere(std::string_view text, std::string_view key,
                                       bool (*valid)(const std::string&)) {
  std::vector<std::string> values;
  for (std::string& value : recordedValues(text, key).value_or(std::vector<std::string>{})) {
    if (valid(value)) values.push_back(std::move(value));
  }
  return values;
}

// The record of an earlier install, or none. An entry of the same name that this tool did not
// write is never replaced or removed.
std::optional<InstallRecord> earlierInstall(const std::string& entryPath) {
  if (!platform::itemExists(entryPath)) return std::nullopt;
  base::Result<std::string> text = platform::readFile(entryPath);
  if (!text) fail(entryPath + ": cannot be read: " + text.failure().reason);
  std::optional<std::vector<std::string>> sizes = installedIconSizes(*text);
  if (!sizes) fail(entryPath + ": this desktop entry was not written by appbundle; left alone");
  InstallRecord record;
  record.iconSizes = *sizes;
  record.typeIcons = recordedWhere(*text, kInstalledTypeIconsKey, isTypeIconRecord);
  record.package = recordedValues(*text, kInstalledPackageKey).has_value();
  record.defaults = recordedWhere(*text, kInstalledDefaultsKey,
                                  [](const std::string& type) { return isValidMimeType(type); });
  record.launchers = recordedWhere(*text, kInstalledLaunchersKey,
                                   [](const std::string& name) { return isSafeFileName(name); });
  std::optional<std::vector<std::string>> owner = recordedValues(*text, kLauncherOfKey);
  if (owner) record.launcherOf = owner->empty() ? "" : owner->front();
  return record;
}

// The record of the entry of an executable of the bundle `id` that an earlier install wrote, or
// none. An entry there that is no such one (another bundle's) is never replaced or removed.
std::optional<InstallRecord> earlierLauncherInstall(const std::string& entryPath,
                                                    const std::string& id) {
  std::optional<InstallRecord> record = earlierInstall(entryPath);
  if (record && record->launcherOf != id) {
    fail(entryPath + ": not the entry of an executable of " + id + "; left alone");
  }
  return record;
}

std::vector<std::pair<std::string, std::string>> recordLines(const InstallRecord& record,
                                                             const std::string& id) {
  auto joined = [](const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) text += value + ";";
    return text;
  };
  std::vector<std::pair<std::string, std::string>> lines;
  if (!record.typeIcons.empty()) {
    lines.emplace_back(kInstalledTypeIconsKey, joined(record.typeIcons));
  }
  if (record.package) lines.emplace_back(kInstalledPackageKey, id + ".xml;");
  if (!record.defaults.empty()) lines.emplace_back(kInstalledDefaultsKey, joined(record.defaults));
  if (!record.launchers.empty()) {
    lines.emplace_back(kInstalledLaunchersKey, joined(record.launchers));
  }
  if (record.launcherOf) lines.emplace_back(kLauncherOfKey, *record.launcherOf);
  return lines;
}

std::vector<std::string> without(const std::vector<std::string>& values,
                                 const std::vector<std::string>& taken) {
  std::set<std::string> gone(taken.begin(), taken.end());
  std::vector<std::string> left;
  for (const std::string& value : values) {
    if (!gone.count(value)) left.push_back(value);
  }
  return left;
}

void writeWhole(const std::string& path, const std::string& contents) {
  std::string folder = fs::path(path).parent_path().string();
  if (!platform::createDirectory(folder)) fail(folder + ": the folder cannot be made");
  base::Result<void> written = platform::replaceFileWithContents(path, contents);
  if (!written) fail(path + ": cannot be written: " + written.failure().reason);
}

void removeIcons(const Destination& destination, const std::string& id,
                 const std::vector<std::string>& sizes) {
  for (const std::string& size : sizes) platform::removeItem(destination.iconPath(size, id));
}

void removeTypeIcons(const Destination& destination, const std::vector<std::string>& records) {
  for (const std::string& record : records) platform::removeItem(destination.typeIconPath(record));
}

void updateDesktopDatabase(const Destination& destination) {
  if (std::optional<std::string> tool = platform::findProgramOnPath("update-desktop-database")) {
    // The menu works without its cache: a failure here is no failure of the verb.
    runHelper(*tool, {"-q", destination.applications}, false);
  }
}

// The database is made from the packages folder alone: with no package left in it, it describes
// nothing, and goes with the folder.
void removePackage(const Destination& destination, const std::string& id) {
  platform::removeItem(destination.packagePath(id));
  base::Result<std::vector<std::string>> left =
      platform::contentsOfDirectory(destination.mime + "/packages");
  if (!left || left->empty()) platform::removeItem(destination.mime);
}

void updateMimeDatabase(const Destination& destination) {
  if (!platform::fileStatus(destination.mime + "/packages").isFolder()) return;
  if (std::optional<std::string> tool = platform::findProgramOnPath("update-mime-database")) {
    // The types work without the database only once it is made: its failure is no failure of
    // the verb, and the tool's own message says what went wrong.
    runHelper(*tool, {destination.mime}, false);
  }
}

std::string readMimeApps(const std::string& path) {
  if (!platform::itemExists(path)) return "";
  base::Result<std::string> text = platform::readFile(path);
  if (!text) fail(path + ": cannot be read: " + text.failure().reason);
  return *text;
}

// Lock, read, change, replace: installs and uninstalls that run at once each see the others'
// lines. A mimeapps.list that is a link (a dotfile kept elsewhere) is edited where it leads,
// and keeps its mode. `change` gives the new text and the types whose line changed.
DefaultsChange editDefaults(const Destination& destination, bool mayCreate,
                            const std::function<DefaultsChange(std::string_view)>& change) {
  std::string path = platform::linkedFilePath(destination.mimeApps);
  std::string folder = fs::path(path).parent_path().string();
  if (!platform::fileStatus(folder).isFolder()) {
    if (!mayCreate) return {};
    if (!platform::createDirectory(folder)) fail(folder + ": the folder cannot be made");
  }
  base::Result<platform::FolderLock> lock = platform::lockFolder(folder, 60);
  if (!lock) fail(destination.mimeApps + ": cannot be changed: " + lock.failure().reason);
  DefaultsChange result = change(readMimeApps(path));
  if (result.changed.empty()) return result;
  // A file of its own left with nothing in it is one that the install made.
  if (path == destination.mimeApps && base::trimmingWhitespaceAndNewlines(result.text).empty()) {
    if (!platform::removeItem(path)) fail(path + ": cannot be removed");
    return result;
  }
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  unsigned mode = fs::exists(status) ? unsigned(status.permissions()) & 0777 : 0644;
  base::Result<void> written = platform::replaceFileWithContents(path, result.text, mode);
  if (!written) fail(path + ": cannot be written: " + written.failure().reason);
  return result;
}

// Takes the bundle out of the default applications for these types, where it still is.
std::vector<std::string> removeDefaults(const Destination& destination, const std::string& id,
                                        const std::vector<std::string>& types) {
  if (types.empty()) return {};
  return editDefaults(destination, false,
                      [&](std::string_view text) {
                        return withoutDefaultApplication(text, id + ".desktop", types);
                      })
      .changed;
}

// An icon file's images by theme folder ("48x48", or "scalable" for an SVG icon, as it is).
using IconFiles = std::vector<std::pair<std::string, std::string>>;

IconFiles iconFiles(const std::string& path) {
  ThemeIconFiles theme = themeIconFiles(path);
  for (const std::string& skipped : theme.skipped) note(skipped);
  return std::move(theme.files);
}

std::optional<IconFiles> iconOf(const DesktopEntry& entry) {
  if (!entry.iconFile) return std::nullopt;
  return iconFiles(*entry.iconFile);
}

// The document icons: each declared type's icon, under the type's icon name.
std::vector<std::pair<std::string, IconFiles>> typeIconsOf(const DesktopEntry& entry) {
  std::vector<std::pair<std::string, IconFiles>> icons;
  for (const MimeTypeDeclaration& type : entry.documents.declared) {
    if (type.iconFile) icons.emplace_back(mimeTypeIconName(type.type), iconFiles(*type.iconFile));
  }
  return icons;
}

// The document icons and the MIME package of the types the bundle defines.
void writeDocumentTypes(const Destination& destination, const DesktopEntry& entry,
                        const std::vector<std::pair<std::string, IconFiles>>& typeIcons,
                        InstallRecord& written) {
  for (const auto& [name, files] : typeIcons) {
    for (const auto& [size, bytes] : files) {
      std::string record = size + "/" + name;
      writeWhole(destination.typeIconPath(record), bytes);
      written.typeIcons.push_back(record);
    }
  }
  if (!entry.documents.declared.empty()) {
    writeWhole(destination.packagePath(entry.id), mimePackageXml(entry.documents.declared));
    written.package = true;
  }
}

// Makes the bundle the default application for its types; returns the types whose line changed.
std::vector<std::string> setDefaults(const Destination& destination, const DesktopEntry& entry,
                                     InstallRecord& written) {
  if (entry.documents.mimeTypes.empty()) return {};
  DefaultsChange change = editDefaults(destination, true, [&](std::string_view text) {
    return withDefaultApplication(text, entry.id + ".desktop", entry.documents.mimeTypes);
  });
  for (const std::string& type : change.changed) {
    if (std::find(written.defaults.begin(), written.defaults.end(), type) ==
        written.defaults.end()) {
      written.defaults.push_back(type);
    }
  }
  return change.changed;
}

// The entry of one of the bundle's other executables: its icon under its own id, then the entry,
// which names the bundle it is of.
struct LauncherInstall {
  DesktopEntry entry;
  std::optional<IconFiles> icon;
  InstallRecord earlier;
  bool wasThere = false;
  InstallRecord written;
  bool entryWritten = false;
};

void writeLauncher(const Destination& destination, const std::string& id,
                   LauncherInstall& launcher) {
  const std::string& own = launcher.entry.id;
  if (launcher.icon) {
    for (const auto& [size, bytes] : *launcher.icon) {
      writeWhole(destination.iconPath(size, own), bytes);
      launcher.written.iconSizes.push_back(size);
    }
  }
  launcher.written.launcherOf = id;
  launcher.entry.records = recordLines(launcher.written, own);
  writeWhole(
      destination.entryPath(own),
      formatDesktopEntry(launcher.entry, launcher.icon.has_value(), launcher.written.iconSizes));
  launcher.entryWritten = true;
}

// Removes the entry of the bundle's executable `name` and its icons, where an install of the
// bundle wrote them; what stops that (an entry of another's there) is a note, and the rest goes on.
void removeLauncher(const Destination& destination, const std::string& id, const std::string& name,
                    std::vector<std::string>& removed) {
  std::string own = id + "." + name;
  std::string path = destination.entryPath(own);
  try {
    std::optional<InstallRecord> record = earlierLauncherInstall(path, id);
    if (!record) return;
    for (const std::string& size : record->iconSizes) {
      if (platform::removeItem(destination.iconPath(size, own))) {
        removed.push_back(destination.iconPath(size, own));
      }
    }
    if (!platform::removeItem(path)) fail(path + ": cannot be removed");
    removed.push_back(path);
  } catch (const base::Exception& failure) {
    note(failure.reason());
  }
}

// Takes back what a failed install added to what the earlier one had written.
void takeBack(const Destination& destination, const std::string& id, const InstallRecord& written,
              const InstallRecord& earlier, const std::vector<std::string>& defaultsSet,
              const std::vector<LauncherInstall>& launchers) {
  for (const LauncherInstall& launcher : launchers) {
    removeIcons(destination, launcher.entry.id,
                without(launcher.written.iconSizes, launcher.earlier.iconSizes));
    if (launcher.entryWritten && !launcher.wasThere) {
      platform::removeItem(destination.entryPath(launcher.entry.id));
    }
  }
  removeIcons(destination, id, without(written.iconSizes, earlier.iconSizes));
  removeTypeIcons(destination, without(written.typeIcons, earlier.typeIcons));
  if (written.package && !earlier.package) removePackage(destination, id);
  try {
    removeDefaults(destination, id, without(defaultsSet, earlier.defaults));
  } catch (const base::Exception&) {
    // The first failure is the one to report.
  }
}

void reportInstalled(const Destination& destination, const std::string& entryPath,
                     const std::string& id, const InstallRecord& written,
                     const std::vector<std::string>& defaultsSet,
                     const std::vector<LauncherInstall>& launchers) {
  std::printf("Installed %s\n", entryPath.c_str());
  for (const std::string& size : written.iconSizes) {
    std::printf("Installed %s\n", destination.iconPath(size, id).c_str());
  }
  for (const LauncherInstall& launcher : launchers) {
    std::printf("Installed %s\n", destination.entryPath(launcher.entry.id).c_str());
    for (const std::string& size : launcher.written.iconSizes) {
      std::printf("Installed %s\n", destination.iconPath(size, launcher.entry.id).c_str());
    }
  }
  for (const std::string& record : written.typeIcons) {
    std::printf("Installed %s\n", destination.typeIconPath(record).c_str());
  }
  if (written.package) std::printf("Installed %s\n", destination.packagePath(id).c_str());
  for (const std::string& type : defaultsSet) {
    std::printf("Default application for %s: %s.desktop (%s)\n", type.c_str(), id.c_str(),
                destination.mimeApps.c_str());
  }
}

int print(const launch::Bundle& bundle) {
  DesktopEntry entry = describeBundle(bundle);
  for (const std::string& text : entry.documents.notes) note(text);
  std::fputs(formatDesktopEntry(entry, iconOf(entry).has_value()).c_str(), stdout);
  return 0;
}

// Whether an entry of this id and program can go into the user's menu.
void checkMenuEntry(const DesktopEntry& entry) {
  if (base::Result<void> checked = checkMenuProgram(entry.executable); !checked)
    fail(checked.failure().reason);
  // An entry of the same name in the user's folder would hide the installed application's
  // (menus and `gio open` take the user's first), and its document types with it.
  if (std::optional<std::string> installed = platform::systemDesktopEntry(entry.id)) {
    fail(entry.id + ".desktop: an installed application's entry has this name (" + *installed +
         "); the bundle's entry would hide it: give the bundle another CFBundleIdentifier");
  }
}

// Icons, types and defaults first, the entry last: the entry is what a menu reads, and it
// appears only once everything it names is in place; the entries of the bundle's other
// executables, each after its icon, come before the bundle's, which records them. A failure
// takes back what this run added.
int install(const launch::Bundle& bundle, bool defaultHandler) {
  DesktopEntry entry = describeBundle(bundle);
  checkMenuEntry(entry);
  for (const std::string& text : entry.documents.notes) note(text);
  auto icon = iconOf(entry);
  std::vector<std::pair<std::string, IconFiles>> typeIcons = typeIconsOf(entry);
  Destination destination;
  std::string entryPath = destination.entryPath(entry.id);
  InstallRecord earlier = earlierInstall(entryPath).value_or(InstallRecord{});
  if (earlier.launcherOf) {
    fail(entryPath + ": the entry of an executable of " + *earlier.launcherOf + "; left alone");
  }
  std::vector<LauncherInstall> launchers;
  for (DesktopEntry& own : launcherEntries(bundle, entry)) {
    checkMenuEntry(own);
    LauncherInstall launcher{std::move(own), std::nullopt, {}, false, {}, false};
    launcher.icon = iconOf(launcher.entry);
    std::optional<InstallRecord> there =
        earlierLauncherInstall(destination.entryPath(launcher.entry.id), entry.id);
    launcher.wasThere = there.has_value();
    launcher.earlier = there.value_or(InstallRecord{});
    launchers.push_back(std::move(launcher));
  }

  InstallRecord written;
  written.defaults = earlier.defaults;
  std::vector<std::string> defaultsSet;
  try {
    for (LauncherInstall& launcher : launchers) {
      writeLauncher(destination, entry.id, launcher);
      written.launchers.push_back(launcher.entry.name);
    }
    if (icon) {
      for (const auto& [size, bytes] : *icon) {
        writeWhole(destination.iconPath(size, entry.id), bytes);
        written.iconSizes.push_back(size);
      }
    }
    writeDocumentTypes(destination, entry, typeIcons, written);
    if (defaultHandler) defaultsSet = setDefaults(destination, entry, written);
    entry.records = recordLines(written, entry.id);
    writeWhole(entryPath, formatDesktopEntry(entry, icon.has_value(), written.iconSizes));
  } catch (const base::Exception&) {
    takeBack(destination, entry.id, written, earlier, defaultsSet, launchers);
    throw;
  }
  std::vector<std::string> removed;
  for (const LauncherInstall& launcher : launchers) {
    removeIcons(destination, launcher.entry.id,
                without(launcher.earlier.iconSizes, launcher.written.iconSizes));
  }
  for (const std::string& name : without(earlier.launchers, written.launchers)) {
    removeLauncher(destination, entry.id, name, removed);
  }
  removeIcons(destination, entry.id, without(earlier.iconSizes, written.iconSizes));
  removeTypeIcons(destination, without(earlier.typeIcons, written.typeIcons));
  if (earlier.package && !written.package) removePackage(destination, entry.id);
  if (earlier.package || written.package) updateMimeDatabase(destination);
  updateDesktopDatabase(destination);
  reportInstalled(destination, entryPath, entry.id, written, defaultsSet, launchers);
  for (const std::string& path : removed) std::printf("Removed %s\n", path.c_str());
  if (defaultHandler && entry.documents.mimeTypes.empty()) {
    note("the bundle declares no document types or URL schemes; no default application set");
  }
  return 0;
}

int uninstall(const std::string& id) {
  Destination destination;
  std::string entryPath = destination.entryPath(id);
  std::optional<InstallRecord> record = earlierInstall(entryPath);
  if (!record) fail(entryPath + ": no desktop entry is installed for this bundle");
  std::vector<std::string> defaults = removeDefaults(destination, id, record->defaults);
  // The record may name files that are gone (or were never there): only what was removed is
  // reported.
  std::vector<std::string> removed;
  auto remove = [&](const std::string& path) {
    if (platform::removeItem(path)) removed.push_back(path);
  };
  for (const std::string& size : record->iconSizes) remove(destination.iconPath(size, id));
  for (const std::string& typeIcon : record->typeIcons) {
    remove(destination.typeIconPath(typeIcon));
  }
  if (record->package) {
    bool there = platform::itemExists(destination.packagePath(id));
    removePackage(destination, id);
    if (there) removed.push_back(destination.packagePath(id));
  }
  for (const std::string& name : record->launchers) removeLauncher(destination, id, name, removed);
  if (!platform::removeItem(entryPath)) fail(entryPath + ": cannot be removed");
  if (record->package) updateMimeDatabase(destination);
  updateDesktopDatabase(destination);
  std::printf("Removed %s\n", entryPath.c_str());
  for (const std::string& path : removed) std::printf("Removed %s\n", path.c_str());
  for (const std::string& type : defaults) {
    std::printf("No longer the default application for %s: %s.desktop (%s)\n", type.c_str(),
                id.c_str(), destination.mimeApps.c_str());
  }
  return 0;
}

// The entries that --install wrote, with the executable each starts.
int list() {
  Destination destination;
  std::vector<std::string> names =
      platform::contentsOfDirectory(destination.applications).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    constexpr std::string_view kSuffix = ".desktop";
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) continue;
    base::Result<std::string> text = platform::readFile(destination.applications + "/" + name);
    if (!text || !installedIconSizes(*text)) continue;
    std::string executable;
    std::size_t at = text->find("\nTryExec=");
    if (at != std::string::npos) {
      at += 9;
      executable = text->substr(at, text->find('\n', at) - at);
    }
    std::printf("%s\t%s\n", name.substr(0, name.size() - kSuffix.size()).c_str(),
                executable.c_str());
  }
  return 0;
}

// The identifier of the bundle at `argument`; where no bundle is there (it was removed), the
// argument itself, as an identifier.
std::string idToUninstall(const std::string& argument) {
  std::error_code error;
  if (fs::is_directory(argument, error)) return desktopIdOf(openBundle(argument));
  std::string id = argument;
  if (id.ends_with(".desktop")) id.resize(id.size() - 8);
  if (!isSafeFileName(id)) fail(argument + ": no such bundle folder, nor an identifier");
  return id;
}

struct ModeOption {
  const char* flag;
  Mode mode;
};

constexpr ModeOption kModes[] = {{"--print", Mode::Print},
                                 {"--install", Mode::Install},
                                 {"--uninstall", Mode::Uninstall},
                                 {"--list", Mode::List}};

}  // namespace

int runDesktop(const Arguments& arguments) {
  std::optional<Mode> mode;
  std::optional<std::string> bundlePath;
  bool defaultHandler = false;
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--default-handler") {
      defaultHandler = true;
      continue;
    }
    bool isMode = false;
    for (const ModeOption& option : kModes) {
      if (argument != option.flag) continue;
      if (mode) {
        std::fputs("appbundle desktop: give one of --print, --install, --uninstall, --list\n\n",
                   stderr);
        std::fputs(kUsage, stderr);
        return 2;
      }
      mode = option.mode;
      isMode = true;
    }
    if (isMode) continue;
    if ((argument.size() > 1 && argument[0] == '-') || bundlePath) {
      std::fprintf(stderr, "appbundle desktop: unexpected argument '%s'\n\n", argument.c_str());
      std::fputs(kUsage, stderr);
      return 2;
    }
    bundlePath = argument;
  }
  if (!mode || (*mode == Mode::List) == bundlePath.has_value()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (defaultHandler && *mode != Mode::Install) {
    std::fputs("appbundle desktop: --default-handler goes with --install\n\n", stderr);
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    switch (*mode) {
      case Mode::Print:
        return print(openBundle(*bundlePath));
      case Mode::Install:
        return install(openBundle(*bundlePath), defaultHandler);
      case Mode::Uninstall:
        return uninstall(idToUninstall(*bundlePath));
      case Mode::List:
        return list();
    }
  } catch (const base::Exception& failure) {
    note(failure.reason());
  }
  return 1;
}

}  // namespace appbundle
