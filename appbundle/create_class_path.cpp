/*
 * Works out which jars a bundle's class path lists and where each one lies in Contents/Java,
 * without copying anything itself. planClassPath indexes the files already held, follows the
 * manifests through reachClassPath, gives each jar found a place, and then judges the manifests
 * against the finished set of places. The wildcard functions work on text and on the held list
 * alone, while javaVersionOfClasses opens the jars to read their class versions.
 */
#include "appbundle/create_class_path.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "appbundle/class_path_jars.h"
#include "formats/jar_file.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace appbundle {
namespace {

using FileId = std::pair<std::uint64_t, std::uint64_t>;

std::optional<FileId> idOf(const std::string& path) {
  platform::FileStatus status = platform::fileStatus(path);
  if (status.kind == platform::FileKind::Missing) return std::nullopt;
  // Device and inode together identify a file, so two paths that are hard links to one file
  // compare equal.
  return FileId{status.device, status.inode};
}

std::string fileName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string topName(const std::string& inBundle) {
  // "lib/util.jar" gives "lib"; without a slash, find returns npos and the whole name is kept.
  return inBundle.substr(0, inBundle.find('/'));
}

// "util.jar", else "util-2.jar", "util-3.jar", ...
std::string uniqueName(const std::string& name, std::set<std::string>& taken) {
  std::size_t dot = name.rfind('.');
  // A leading dot does not start a suffix: a taken ".jar" becomes ".jar-2", while a taken
  // "util.jar" becomes "util-2.jar".
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string suffix = stem.size() == name.size() ? "" : name.substr(stem.size());
  std::string candidate = name;
  for (int n = 2; taken.contains(candidate); ++n) {
    candidate = stem + "-" + std::to_string(n) + suffix;
  }
  taken.insert(candidate);
  return candidate;
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Whether a jar's manifest, left as it is at `place` in Contents/Java, names only what the
// bundle holds there: each entry a relative path that stays inside Contents/Java and, where it
// names a file, the same file (`places`: the file at each place of the bundle).
bool namesOnlyTheBundle(const ReachedEntry& jar, const std::string& place,
                        const std::map<std::string, std::optional<FileId>>& places) {
  namespace fs = std::filesystem;
  std::string base =
      platform::standardizingPath(folderOf(jar.path).empty() ? "." : folderOf(jar.path));
  for (const NamedJar& named : jar.names) {
    // An absolute path or file: URL is refused even if the bundle holds that file, because the
    // text would still point outside the bundle.
    if (!named.path || named.text.starts_with("/") || named.text.starts_with("file:")) {
      return false;
    }
    // The path from the jar's old folder is applied again from its new one: /opt/a.jar naming
    // /opt/lib/u.jar gives "lib/u.jar", and with the jar placed at "x/a.jar" the bundle must hold
    // "x/lib/u.jar".
    std::string relative = fs::path(*named.path).lexically_relative(base).string();
    std::string there = (fs::path(folderOf(place)) / relative).lexically_normal().string();
    if (relative.empty() || there == ".." || there.starts_with("../")) return false;
    auto held = places.find(there);
    if (!named.exists) {
      // A missing jar does no harm unless the bundle holds something at that place, which the
      // manifest would then start to load.
      if (held != places.end()) return false;
      continue;
    }
    if (named.isFolder || held == places.end() || !held->second ||
        held->second != idOf(*named.path)) {
      return false;
    }
  }
  return true;
}

}  // namespace

ClassPathPlan planClassPath(const std::vector<PlacedFile>& given,
                            const std::vector<PlacedFile>& held, bool copy) {
  std::map<FileId, std::string> inBundle;
  std::map<std::string, std::string> heldAt;  // by the path through the inputs
  std::map<std::string, std::optional<FileId>> places;
  std::set<std::string> taken;
  for (const PlacedFile& file : held) {
    std::optional<FileId> id = idOf(file.source);
    // emplace keeps the first entry, so a file brought in twice is used from its first place.
    if (id) inBundle.emplace(*id, file.inBundle);
    heldAt.emplace(platform::standardizingPath(file.source), file.inBundle);
    places.emplace(file.inBundle, id);
    // Copies go directly into Contents/Java, so only top-level names can clash: "lib/util.jar"
    // reserves "lib", not "util.jar".
    taken.insert(topName(file.inBundle));
  }
  std::map<std::string, std::string> givenPlaces;
  std::vector<std::string> sources;
  for (const PlacedFile& file : given) {
    givenPlaces.emplace(file.source, file.inBundle);
    sources.push_back(file.source);
  }

  ReachedClassPath reached = reachClassPath(sources);
  ClassPathPlan plan;
  plan.skipped = std::move(reached.skipped);
  std::vector<const ReachedEntry*> planned;
  for (const ReachedEntry& entry : reached.entries) {
    if (!entry.namedBy) {
      // The lookup needs reachClassPath to return given paths unchanged; at() throws for an
      // unknown one.
      plan.entries.push_back({{entry.path, givenPlaces.at(entry.path)}, false});
      planned.push_back(&entry);
      continue;
    }
    std::optional<FileId> id = idOf(entry.path);
    // The path is tried before the file's identity, so that a file held at several places is taken
    // from the one the manifest means.
    if (auto at = heldAt.find(entry.path); at != heldAt.end()) {
      plan.entries.push_back({{entry.path, at->second}, false});
    } else if (auto found = id ? inBundle.find(*id) : inBundle.end(); found != inBundle.end()) {
      plan.entries.push_back({{entry.path, found->second}, false});
    } else if (!copy) {
      plan.outside.push_back(entry.path);
      continue;
    } else {
      std::string name = uniqueName(fileName(entry.path), taken);
      // Recording the copy lets a later path to the same file reuse it instead of making a second
      // copy.
      if (id) inBundle.emplace(*id, name);
      places.emplace(name, id);
      plan.entries.push_back({{entry.path, name}, true});
    }
    planned.push_back(&entry);
  }
  // This waits until all places are known, since a jar may name one that is copied later. planned
  // and plan.entries run in step, which is why an outside jar is added to neither.
  for (std::size_t i = 0; copy && i < plan.entries.size(); ++i) {
    plan.entries[i].dropsClassPath =
        !namesOnlyTheBundle(*planned[i], plan.entries[i].file.inBundle, places);
  }
  return plan;
}

namespace {
constexpr std::string_view kJavaFolder = "$APP_ROOT/Contents/Java/";
}

bool isFolderWildcard(std::string_view entry) {
  return entry == "*" || entry.ends_with("/*");
}

bool isBundleFolderWildcard(std::string_view entry) {
  if (!isFolderWildcard(entry) || !entry.starts_with(kJavaFolder)) return false;
  std::string_view folder = entry.substr(kJavaFolder.size());
  folder.remove_suffix(1);
  std::string_view::size_type start = 0;
  while (start < folder.size()) {
    std::string_view::size_type slash = folder.find('/', start);
    if (slash == std::string_view::npos) slash = folder.size();
    std::string_view part = folder.substr(start, slash - start);
    // Whole parts are compared, so a folder called "a..b" is still allowed.
    if (part == "..") return false;
    start = slash + 1;
  }
  return true;
}

std::vector<PlacedFile> jarsOfBundleFolder(std::string_view entry,
                                           const std::vector<PlacedFile>& held) {
  // The entry must have passed isBundleFolderWildcard, as the prefix is cut off here unchecked.
  std::string_view folder = entry.substr(kJavaFolder.size());
  folder.remove_suffix(1);  // the "*", leaving "" or "DIR/"
  std::vector<PlacedFile> jars;
  for (const PlacedFile& file : held) {
    std::string_view place = file.inBundle;
    if (!place.starts_with(folder)) continue;
    std::string_view name = place.substr(folder.size());
    if (name.find('/') != std::string_view::npos) continue;
    if (name.ends_with(".jar") || name.ends_with(".JAR")) jars.push_back(file);
  }
  std::sort(jars.begin(), jars.end(),
            [](const PlacedFile& a, const PlacedFile& b) { return a.inBundle < b.inBundle; });
  return jars;
}

std::optional<std::string> javaVersionOfClasses(const std::vector<std::string>& jars) {
  std::optional<int> newest;
  for (const std::string& jar : jars) {
    if (platform::fileStatus(jar).kind != platform::FileKind::RegularFile) continue;
    std::optional<int> version = formats::newestClassFileVersion(jar);
    if (version && (!newest || *version > *newest)) newest = version;
  }
  // Class file version 45 is Java 1.1; the launcher asks for no less than 1.7 anyway.
  if (!newest || *newest < 45) return std::nullopt;
  // Version 52 gives 8 and "1.8+", version 61 gives 17 and "17+".
  int feature = *newest - 44;
  return (feature <= 8 ? "1." + std::to_string(feature) : std::to_string(feature)) + "+";
}

}  // namespace appbundle
