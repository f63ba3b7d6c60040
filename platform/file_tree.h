#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Whole files and folders, as the bundle tool assembles a bundle. Unlike the launch's own file
/// operations these raise the exception on failure, with a reason that names the path
/// and the system's error text, so that a half-made bundle is never mistaken for a whole one.
namespace platform {

/// Makes a new, empty folder beside `destination` (same parent, hidden name), on the same file
/// system so that it can later be renamed into `destination`'s place.
std::string makeFolderBeside(const std::string& destination);

/// Makes the folder with its missing parents.
void makeFolders(const std::string& path);

/// Copies one regular file (links followed) to a new file, keeping its permission bits, and
/// never more than the size it had when the copy started. Anything else (a named pipe, a
/// device, a file of the kernel's pseudo file systems such as /proc) is refused without opening
/// it in a way that waits, and so is a sparse file whose holes are more than half its length
/// and more than 1 MiB (a copy would write them out).
void copyFile(const std::string& source, const std::string& destination);

/// What a copy does with a link that leads out of the folder it copies (absolute, climbing out,
/// or through another link). A bundle that is packaged carries nothing of the machine's; a
/// folder given to `create` may lead to files of the system (Debian's JDK has its configuration
/// as links into /etc), but never to what not every user may read (/etc/shadow, a home's
/// private folders), which would be the copier's own.
enum class LinksOut { Refused, FollowedToWhatAnyoneMayRead };

/// Raises, naming the item, for what `copyFile` or `copyTree` would refuse at or below `source`
/// (links followed): anything but regular files, folders and links, files and folders of the
/// kernel's pseudo file systems, a sparse file, a link that leads out of `source` as `linksOut`
/// says, a link back to a folder above it. Makes nothing.
void checkCopyable(const std::string& source,
                   LinksOut linksOut = LinksOut::FollowedToWhatAnyoneMayRead);

/// Copies a folder with everything in it to a new folder that stands on its own, once it is
/// known that all of it can be copied (`checkCopyable`). A link that leads to an item the copy
/// holds anyway stays a link, made relative and as short as it can be: to the place its own
/// text names (relative text) where that is the same item, else to the item's own place (an
/// absolute link leads so only to a file). Any other link is replaced by a copy of what it
/// leads to (outside `source` only as `linksOut` allows), and a dangling link is left out. Each
/// folder is copied once, by its device and inode, and so is each file reached through a link:
/// where a link leads to one again, the copy holds a relative link to its first copy.
void copyTree(const std::string& source, const std::string& destination,
              LinksOut linksOut = LinksOut::FollowedToWhatAnyoneMayRead);

/// A file that a copy of a folder holds (itself, or a link to it): its path through the folder
/// (`source` + "/" + `inCopy`) and its place in the copy.
struct CopiedFile {
  std::string source;
  std::string inCopy;
};

/// The files that `copyTree` and `copyFolderContents` place, as they walk the folder (links
/// followed as they follow them, each folder once); makes nothing. Raises as `checkCopyable`.
std::vector<CopiedFile> filesOfCopy(const std::string& source);

/// Copies what the folder `source` holds into the folder `destination`, which is there already,
/// as `copyTree` copies it: a link from one entry to another stays a link between their copies.
/// An entry already in `destination` is an error.
void copyFolderContents(const std::string& source, const std::string& destination);

/// Writes a new file with these bytes and permission bits.
void writeNewFile(const std::string& path, std::string_view bytes, unsigned mode = 0644);

/// Sets the modification and access time of the folder and of everything below it (links
/// themselves, not what they lead to) to `seconds` since the epoch.
void setTreeTimes(const std::string& root, std::int64_t seconds);

/// Makes a symbolic link at `path` whose text is `target`.
void makeSymbolicLink(const std::string& target, const std::string& path);

/// Renames the folder `from` to `destination` in one step. With `replace`, an item already at
/// `destination` is swapped with it at once (renameat2 with RENAME_EXCHANGE) and then removed,
/// so that the destination is never missing; without it, an existing destination is an error
/// and is left alone.
void moveIntoPlace(const std::string& from, const std::string& destination, bool replace);

}  // namespace platform
