#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/property_list.h"

/// The user defaults, read from the Java user preferences tree (~/.java/.userPrefs), where the
/// Java Preferences API of the application stores them.
namespace formats {

/// The dictionary under a key such as "/com/example/App/": the node's own entries (strings,
/// from its prefs.xml, in file order), and for each child node an entry named after the child
/// followed by "/", whose value is the child's dictionary. Absent when the node's folder does
/// not exist.
std::optional<PropertyList> userDefaultsDictionary(const std::string& key);

/// The dictionary under `key` as far as one child node goes: only the entry "<child>/", with
/// that child's own entries (no entries of the node itself, no other child, none of the child's
/// children). What the launch reads of the user defaults, at a cost that no other node of the
/// tree changes. Absent when the node's folder does not exist.
std::optional<PropertyList> userDefaultsChildEntries(const std::string& key,
                                                     const std::string& child);

/// The entries of a prefs.xml file, in file order, a later entry of a key replacing the earlier
/// where it stands; the failure says why when the file does not parse. `comparisons`, when
/// given, counts the keys compared on the way (for tests of the linear work).
base::Result<std::vector<PropertyList::Entry>> parsePreferencesFile(
    std::string_view bytes, std::size_t* comparisons = nullptr);

/// The folder name of a preferences node name, by the Java rule: printable ASCII other than
/// "/", "." and "_" stays; any other name is "_" followed by its UTF-16BE bytes in Java's
/// alternative Base64 alphabet.
std::string preferencesFolderName(const std::string& nodeName);

/// The node name a folder name stands for (the inverse of `preferencesFolderName`); absent
/// when the folder name is not a valid encoding.
std::optional<std::string> preferencesNodeName(const std::string& folderName);

}  // namespace formats
