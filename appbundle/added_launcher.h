#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/property_list.h"

/// jpackage's --add-launcher NAME=FILE: another executable of the bundle, Contents/MacOS/NAME,
/// whose properties file (`main-class`, `arguments`, `java-options`, `icon`, `description`,
/// `linux-shortcut`) gives it settings of its own over the bundle's.
namespace appbundle {

struct AddedLauncher {
  std::string name;
  std::string file;  // the properties file, for messages
  std::optional<std::string> mainClass;
  std::optional<std::vector<std::string>> arguments;    // split as --arguments
  std::optional<std::vector<std::string>> javaOptions;  // split as --java-options
  std::optional<std::string> icon;                      // the icon file's path
  std::optional<std::string> description;
  bool menuEntry = false;  // linux-shortcut: a menu entry of its own
};

/// The launcher that a --add-launcher value names ("NAME=FILE") with the properties of its file;
/// `bundleExecutable` is the bundle's own executable, whose name it cannot take. Raises the
/// platform exception for a name that is no plain executable name, a missing or unreadable
/// file, a property it does not know, or a linux-shortcut that is neither true nor false.
AddedLauncher readAddedLauncher(const std::string& value, const std::string& bundleExecutable);

/// The settings by which `launcher` (the information dictionary made with the launcher's
/// options) differs from `bundle` (made with the bundle's): each key whose value differs or is
/// new, and an empty value of its kind for a key that the launcher's lacks.
formats::PropertyList launcherSettings(const formats::PropertyList& bundle,
                                       const formats::PropertyList& launcher);

}  // namespace appbundle
