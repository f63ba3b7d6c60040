#pragma once

#include <optional>
#include <string>

#include "platform/property_list.h"

/// The user defaults, read from the Java user preferences tree (~/.java/.userPrefs), where the
/// Java Preferences API of the application stores them.
namespace platform {

/// The dictionary under a key such as "/com/example/App/": the node's own entries (strings,
/// from its prefs.xml, in file order), and for each child node an entry named after the child
/// followed by "/", whose value is the child's dictionary. Absent when the node's folder does
/// not exist.
std::optional<PropertyList> userDefaultsDictionary(const std::string& key);

/// The folder name of a preferences node name, by the Java rule: printable ASCII other than
/// "/", "." and "_" stays; any other name is "_" followed by its UTF-16BE bytes in Java's
/// alternative Base64 alphabet.
std::string preferencesFolderName(const std::string& nodeName);

/// The node name a folder name stands for (the inverse of `preferencesFolderName`); absent
/// when the folder name is not a valid encoding.
std::optional<std::string> preferencesNodeName(const std::string& folderName);

}  // namespace platform
