// appbundle desktop: the bundle's menu entry and icon in the user's desktop folders.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appbundle/desktop_entry.h"
#include "appbundle/icon.h"
#include "appbundle/tool.h"
#include "platform/bundle.h"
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
    "\n"
    "  --print      write the bundle's desktop entry to standard output\n"
    "  --install    put the entry into $XDG_DATA_HOME/applications and the icon, one PNG per\n"
    "               size, into $XDG_DATA_HOME/icons/hicolor\n"
    "  --uninstall  remove what --install wrote for this bundle\n";

enum class Mode { Print, Install, Uninstall };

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
    return icons + "/" + size + "/apps/" + id + ".png";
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

std::optional<IconSet> iconOf(const DesktopEntry& entry) {
  if (!entry.iconFile) return std::nullopt;
  IconSet icon = readIcon(*entry.iconFile);
  for (const std::string& skipped : icon.skipped) note(skipped);
  return icon;
}

int print(const platform::Bundle& bundle) {
  DesktopEntry entry = describeBundle(bundle);
  std::optional<IconSet> icon = iconOf(entry);
  std::fputs(formatDesktopEntry(entry, icon.has_value()).c_str(), stdout);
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
  std::optional<IconSet> icon = iconOf(entry);
  Destination destination;
  std::string entryPath = destination.entryPath(entry.id);
  std::vector<std::string> earlier = earlierInstall(entryPath).value_or(std::vector<std::string>{});

  std::vector<std::string> written;
  try {
    if (icon) {
      for (const IconImage& image : icon->images) {
        writeWhole(destination.iconPath(sizeName(image.size), entry.id), image.png);
        written.push_back(sizeName(image.size));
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

int uninstall(const platform::Bundle& bundle) {
  std::string id = desktopIdOf(bundle);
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

struct ModeOption {
  const char* flag;
  Mode mode;
};

constexpr ModeOption kModes[] = {
    {"--print", Mode::Print}, {"--install", Mode::Install}, {"--uninstall", Mode::Uninstall}};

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
        std::fputs("appbundle desktop: give one of --print, --install, --uninstall\n\n", stderr);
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
  if (!mode || !bundlePath) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    platform::Bundle bundle = openBundle(*bundlePath);
    switch (*mode) {
      case Mode::Print:
        return print(bundle);
      case Mode::Install:
        return install(bundle);
      case Mode::Uninstall:
        return uninstall(bundle);
    }
  } catch (const platform::Exception& failure) {
    note(failure.reason());
  }
  return 1;
}

}  // namespace appbundle
