/*
 * Expands a class path by the jars that manifests name, in the order java would open them.
 * reachClassPath takes the given entries in turn and hands each regular file to a recursive walk,
 * which reads the manifest through manifestClassPath, appends what is new and goes on from there.
 * One Walk holds the state of a whole call, so a jar reached by two routes is listed at the first.
 * Entries that cannot be followed become lines of text, not failures.
 */
#include "appbundle/class_path_jars.h"

#include <set>
#include <utility>

#include "formats/jar_manifest.h"
#include "platform/file_system.h"
#include "platform/jar_manifest.h"
#include "base/strings.h"
#include "platform/paths.h"

namespace appbundle {
namespace {

// "lib/a.jar" gives "lib", "/a.jar" gives "/", and a bare "a.jar" gives ".", so that a path can be
// joined to the result in each case.
std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A URL's path with its %XX escapes decoded; a malformed escape stays as it is.
std::string decoded(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "a%20b" becomes "a b", while "100%" and "%zz" stay. A '+' is kept too, as it stands for a
    // space in queries but not in paths.
    if (text[i] == '%' && i + 2 < text.size() && base::hexDigitValue(text[i + 1]) >= 0 &&
        base::hexDigitValue(text[i + 2]) >= 0) {
      result += static_cast<char>(base::hexDigitValue(text[i + 1]) * 16 +
                                  base::hexDigitValue(text[i + 2]));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

// The local file a Class-Path URL names, resolved against the naming jar's folder.
std::optional<std::string> localPath(const std::string& url, const std::string& base) {
  std::string text = url;
  if (base::hasPrefix(text, "file:")) {
    text = text.substr(5);
    // "file:///x" and "file://localhost/x" name /x; another host is no local file.
    if (base::hasPrefix(text, "//")) {
      std::size_t slash = text.find('/', 2);
      std::string host = text.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
      if (!host.empty() && host != "localhost") return std::nullopt;
      text = slash == std::string::npos ? "/" : text.substr(slash);
    }
  } else {
    std::size_t colon = text.find(':');
    // A colon before the first slash marks a scheme, and with no slash at all any colon does.
    // "./a:b.jar" is a file, "a:b.jar" is not.
    if (colon != std::string::npos && text.find('/') > colon) return std::nullopt;  // http: ...
  }
  // Decoded after the scheme test, so an escaped colon does not count as one: "a%3Ab.jar" names
  // the file "a:b.jar".
  text = decoded(text);
  if (!base::hasPrefix(text, "/")) text = base + "/" + text;
  return platform::standardizingPath(text);
}

using FileId = std::pair<std::uint64_t, std::uint64_t>;

struct Walk {
  ReachedClassPath result;
  std::set<FileId> seen;
  // Paths, since a missing file has no inode to know it by. A jar that many manifests name in vain
  // gets one line, for the first of them.
  std::set<std::string> reportedMissing;

  // Whether the entry is new (and so taken).
  bool take(const std::string& path) {
    platform::EntryStatus status = platform::entryStatus(path);
    // Reached for given entries alone, as follow tests existence first. A missing one stays on the
    // class path, even when given twice.
    if (status.kind == platform::EntryKind::Missing) return true;
    return seen.insert({status.device, status.inode}).second;
  }

  // Follows the manifest of the jar at `index` of the entries, and keeps what it names there.
  void follow(std::size_t index) {
    // Held by value, because the recursion below appends to `result.entries` and may move its
    // elements; a reference into it would dangle. The entry is looked up again by index at the end
    // for the same reason.
    std::string jar = result.entries[index].path;
    std::vector<NamedJar> names = manifestClassPath(jar);
    for (const NamedJar& named : names) {
      std::string what = jar + " names " + named.text;
      if (!named.path) {
        result.skipped.push_back(what + ", which is no local file: skipped");
      } else if (named.isFolder) {
        result.skipped.push_back(
            what + ", a class folder: left out (give it with --input or --class-path)");
      } else if (!named.exists) {
        if (reportedMissing.insert(*named.path).second) {
          result.skipped.push_back(what + ", which does not exist: skipped, as java skips it");
        }
      } else if (take(*named.path)) {
        // Going down before the next name gives the depth-first order: if A names B and C, and B
        // names D, the list is A, B, D, C. `take` has recorded a jar before it is followed, so
        // manifests that name each other come to an end.
        result.entries.push_back({*named.path, jar, {}});
        follow(result.entries.size() - 1);
      }
    }
    result.entries[index].names = std::move(names);
  }
};

}  // namespace

std::vector<NamedJar> manifestClassPath(const std::string& jarPath) {
  std::vector<NamedJar> named;
  if (platform::entryStatus(jarPath).kind != platform::EntryKind::RegularFile) return named;
  // Only the manifest is read: the jar's own listing may be long and is not needed here.
  platform::JarManifestRead manifest = platform::readJarManifest(jarPath);
  if (manifest.outcome != platform::JarManifestRead::Outcome::Read) return named;
  std::string list = formats::manifestMainAttribute(manifest.text, "Class-Path").value_or("");
  std::string base = folderOf(jarPath);
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find_first_of(" \t", at);
    if (end == std::string::npos) end = list.size();
    if (end > at) {
      NamedJar entry;
      entry.text = list.substr(at, end - at);
      // Judged on the text as written, before any decoding. The kind on disk must then match: a
      // folder named without its "/" does not count as existing.
      entry.isFolder = base::hasSuffix(entry.text, "/");
      entry.path = localPath(entry.text, base);
      if (entry.path) {
        platform::EntryKind kind = platform::entryStatus(*entry.path).kind;
        entry.exists = kind == (entry.isFolder ? platform::EntryKind::Folder
                                               : platform::EntryKind::RegularFile);
      }
      named.push_back(std::move(entry));
    }
    at = end + 1;
  }
  return named;
}

ReachedClassPath reachClassPath(const std::vector<std::string>& entries) {
  Walk walk;
  for (const std::string& entry : entries) {
    // If A is given before B and its manifest names B, then B is already listed behind A, with A
    // as its `namedBy`, and is passed over here.
    if (!walk.take(entry)) continue;
    walk.result.entries.push_back({entry, std::nullopt, {}});
    if (platform::entryStatus(entry).kind == platform::EntryKind::RegularFile) {
      walk.follow(walk.result.entries.size() - 1);
    }
  }
  // A member of a local is not moved on return by itself; without std::move the whole list would
  // be copied.
  return std::move(walk.result);
}

}  // namespace appbundle
