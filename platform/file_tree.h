#pragma once

#include <string>
#include <string_view>

/// Whole files and folders, as the bundle tool assembles a bundle. Unlike the launch's own file
/// operations these raise the platform exception on failure, with a reason that names the path
/// and the system's error text, so that a half-made bundle is never mistaken for a whole one.
namespace platform {

/// The platform exception's name for these failures.
inline constexpr const char* kFileError = "FileError";

/// Makes a new, empty folder beside `destination` (same parent, hidden name), on the same file
/// system so that it can later be renamed into `destination`'s place.
std::string makeFolderBeside(const std::string& destination);

/// Makes the folder with its missing parents.
void makeFolders(const std::string& path);

/// Copies one file (links followed) to a new file, keeping its permission bits.
void copyFile(const std::string& source, const std::string& destination);

/// Copies a folder with everything in it to a new folder that stands on its own: a relative link
/// that stays inside `source` is copied as a link, any other link is replaced by a copy of what
/// it leads to, and a dangling link is left out.
void copyTree(const std::string& source, const std::string& destination);

/// Writes a new file with these bytes and permission bits.
void writeNewFile(const std::string& path, std::string_view bytes, unsigned mode = 0644);

/// Makes a symbolic link at `path` whose text is `target`.
void makeSymbolicLink(const std::string& target, const std::string& path);

/// Renames the folder `from` to `destination` in one step. With `replace`, an item already at
/// `destination` is swapped with it at once (renameat2 with RENAME_EXCHANGE) and then removed,
/// so that the destination is never missing; without it, an existing destination is an error
/// and is left alone.
void moveIntoPlace(const std::string& from, const std::string& destination, bool replace);

}  // namespace platform
