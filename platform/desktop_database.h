#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

/// What the system's desktop already holds, as the freedesktop.org specifications place it: the
/// installed applications' entries and the shared-mime-info database of the system's data
/// folders. Only looks; changes nothing.
namespace platform {

/// The system's data folders: `$XDG_DATA_DIRS` (absolute entries only), else /usr/local/share
/// and /usr/share; the user's own data folder is never one of them.
std::vector<std::string> systemDataFolders();

/// The MIME types (lower case) that the system's database defines: the names and aliases in
/// `mime/types` and `mime/aliases` of each system data folder.
std::set<std::string> systemMimeTypes();

/// The file of an installed application's desktop entry whose desktop file ID is
/// `<name>.desktop`: `applications/<name>.desktop` in a system data folder, or in a subfolder
/// that a "-" of the name stands for ("kde-foo" is also `applications/kde/foo.desktop`).
std::optional<std::string> systemDesktopEntry(const std::string& name);

}  // namespace platform
