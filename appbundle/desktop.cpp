// appbundle desktop: the bundle's menu entry and icon in the user's desktop folders.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appbundle/desktop_entry.h"
#include "appbundle/icon.h"
#include "appbundle/tool.h"
#include "launch/bundle.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_writing.h"
#include "platform/subprocess.h"
#include "platform/user_folders.h"

namespace appbundle {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: appbundle desktop (--print | --install | --uninstall) BUNDLE\n"
    "       appbundle desktop --uninstall IDENTIFIER\n"
    "       appbundle desktop --list\n"
    "\n"
    "  --print      write the bundle's desktop entry to standard output\n"
    "  --install    put the entry into $XDG_DATA_HOME/applications and the icon, one PNG per\n"
    "               size (an SVG icon as it is, in scalable), into $XDG_DATA_HOME/icons/hicolor\n"
    "  --uninstall  remove what --install wrote for this bundle, or for the entry of that\n"
    "               identifier (also once the bundle is gone)\n"
    "  --list       the entries --install wrote: identifier and executable\n";

enum class Mode { Print, Install, Uninstall, List };

// The theme folder of an SVG icon, written as it is.
constexpr const char* kScalable = "scalable";

[[noreturn]] void fail(const std::string& reason) {
  throw platform::Exception("DesktopError", reason);
}

// The user's folders, from $XDG_DATA_HOME (else ~/.local/share).
struct Destination {
  std::string applications;
  std::string icons;

  Destination() {
    std::string data = platform::applicationSupportFolder();
    applications = data + "/applications";
    icons = data + "/icons/hicolor";
  }
  std::string entryPath(const std::string& id) const {
    return applications + "/" + id + ".desktop";
  }
  std::string iconPath(const std::string& size, const std::string& id) const {
    return icons + "/" + size + "/apps/" + id + (size == kScalable ? ".svg" : ".png");
  }
};

std::string sizeName(unsigned size) {
  return std::to_string(size) + "x" + std::to_string(size);
}

platform::Bundle openBundle(const std::string& argument) {
  std::error_code error;
  fs::path path = fs::absolute(argument, error).lexically_normal();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (error || !fs::is_directory(text, error)) fail(argument + ": no such bundle folder");
  return platform::Bundle::atPath(text);
}

void note(const std::string& text) {
  std::fprintf(stderr, "appbundle desktop: %s\n", text.c_str());
}

// The record of an earlier install, or none. An entry of the same name that this tool did not
// write is never replaced or removed.
std::optional<std::vector<std::string>> earlierInstall(const std::string& entryPath) {
  if (!platform::itemExists(entryPath)) return std::nullopt;
  std::string why;
  std::optional<std::string> text = platform::readFile(entryPath, &why);
  if (!text) fail(entryPath + ": cannot be read: " + why);
  std::optional<std::vector<std::string>> sizes = installedIconSizes(*text);
  if (!sizes) fail(entryPath + ": this desktop entry was not written by appbundle; left alone");
  return sizes;
}

void writeWhole(const std::string& path, const std::string& contents) {
  std::string folder = fs::path(path).parent_path().string();
  if (!platform::createDirectory(folder)) fail(folder + ": the folder cannot be made");
  std::string why = platform::replaceFileWithContents(path, contents);
  if (!why.empty()) fail(path + ": cannot be written: " + why);
}

void removeIcons(const Destination& destination, const std::string& id,
                 const std::vector<std::string>& sizes) {
  for (const std::string& size : sizes) platform::removeItem(destination.iconPath(size, id));
}

void updateDesktopDatabase(const Destination& destination) {
  if (std::optional<std::string> tool = platform::findProgramOnPath("update-desktop-database")) {
    // The menu works without its cache: a failure here is no failure of the verb.
    runHelper(*tool, {"-q", destination.applications}, false);
  }
}

bool isSvg(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".svg") == 0;
}

// The icon's files by theme folder ("48x48", or "scalable" for an SVG icon).
std::optional<std::vector<std::pair<std::string, std::string>>> iconOf(const DesktopEntry& entry) {
  if (!entry.iconFile) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> files;
  if (isSvg(*entry.iconFile)) {
    std::string why;
    std::optional<std::string> bytes = platform::readFile(*entry.iconFile, &why, kMaxIconFileBytes);
    if (!bytes) fail(*entry.iconFile + ": cannot be read: " + why);
    if (bytes->find("<svg") == std::string::npos) fail(*entry.iconFile + ": not an SVG image");
    files.emplace_back(kScalable, std::move(*bytes));
    return files;
  }
  IconSet icon = readIcon(*entry.iconFile);
  for (const std::string& skipped : icon.skipped) note(skipped);
  for (IconImage& image : icon.images)
    files.emplace_back(sizeName(image.size), std::move(image.png));
  return files;
}

int print(const platform::Bundle& bundle) {
  DesktopEntry entry = describeBundle(bundle);
  std::fputs(formatDesktopEntry(entry, iconOf(entry).has_value()).c_str(), stdout);
  return 0;
}

// Icons first, the entry last: the entry is what a menu reads, and it appears only once
// everything it names is in place. A failure takes back the icons this run added.
int install(const platform::Bundle& bundle) {
  DesktopEntry entry = describeBundle(bundle);
  // The Desktop Entry rules write "%" as "%%", but GLib looks for the program under its Exec
  // text before it undoes that, and so refuses the entry: no menu of GLib's would show it.
  if (entry.executable.find('%') != std::string::npos) {
    fail(entry.executable +
         ": a path holding \"%\" cannot be a menu entry's program (GLib "
         "refuses the entry); move or rename the bundle");
  }
  auto icon = iconOf(entry);
  Destination destination;
  std::string entryPath = destination.entryPath(entry.id);
  std::vector<std::string> earlier = earlierInstall(entryPath).value_or(std::vector<std::string>{});

  std::vector<std::string> written;
  try {
    if (icon) {
      for (const auto& [size, bytes] : *icon) {
        writeWhole(destination.iconPath(size, entry.id), bytes);
        written.push_back(size);
      }
    }
    writeWhole(entryPath, formatDesktopEntry(entry, icon.has_value(), written));
  } catch (const platform::Exception&) {
    std::vector<std::string> added;
    std::set<std::string> kept(earlier.begin(), earlier.end());
    for (const std::string& size : written) {
      if (!kept.count(size)) added.push_back(size);
    }
    removeIcons(destination, entry.id, added);
    throw;
  }
  std::vector<std::string> stale;
  std::set<std::string> current(written.begin(), written.end());
  for (const std::string& size : earlier) {
    if (!current.count(size)) stale.push_back(size);
  }
  removeIcons(destination, entry.id, stale);
  updateDesktopDatabase(destination);
  std::printf("Installed %s\n", entryPath.c_str());
  for (const std::string& size : written) {
    std::printf("Installed %s\n", destination.iconPath(size, entry.id).c_str());
  }
  return 0;
}

int uninstall(const std::string& id) {
  Destination destination;
  std::string entryPath = destination.entryPath(id);
  std::optional<std::vector<std::string>> sizes = earlierInstall(entryPath);
  if (!sizes) fail(entryPath + ": no desktop entry is installed for this bundle");
  removeIcons(destination, id, *sizes);
  if (!platform::removeItem(entryPath)) fail(entryPath + ": cannot be removed");
  updateDesktopDatabase(destination);
  std::printf("Removed %s\n", entryPath.c_str());
  for (const std::string& size : *sizes) {
    std::printf("Removed %s\n", destination.iconPath(size, id).c_str());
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
    std::optional<std::string> text = platform::readFile(destination.applications + "/" + name);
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
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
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
  try {
    switch (*mode) {
      case Mode::Print:
        return print(openBundle(*bundlePath));
      case Mode::Install:
        return install(openBundle(*bundlePath));
      case Mode::Uninstall:
        return uninstall(idToUninstall(*bundlePath));
      case Mode::List:
        return list();
    }
  } catch (const platform::Exception& failure) {
    note(failure.reason());
  }
  return 1;
}

}  // namespace appbundle
