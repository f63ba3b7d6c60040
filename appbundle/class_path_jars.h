#pragma once

#include <optional>
#include <string>
#include <vector>

/// The jars a class path holds: its own entries and, as java opens them, the jars that their
/// manifests' Class-Path attributes name.
namespace appbundle {

/// One entry of a manifest's Class-Path: a URL relative to the folder of the jar that names it.
struct NamedJar {
  std::string text;                 // as the manifest writes it
  std::optional<std::string> path;  // the local file it names; absent for another kind of URL
  bool isFolder = false;            // the entry ends in "/": a class folder
  bool exists = false;              // a regular file (a folder for a class folder) is there
};

/// The Class-Path entries of the jar's manifest, in order; none when it has no manifest.
std::vector<NamedJar> manifestClassPath(const std::string& jarPath);

/// An entry of the class path, given or reached through a manifest.
struct ReachedEntry {
  std::string path;
  std::optional<std::string> namedBy;  // the jar whose manifest names it; absent for a given one
  std::vector<NamedJar> names;         // what its own manifest's Class-Path names
};

struct ReachedClassPath {
  std::vector<ReachedEntry> entries;
  /// One line for each named entry that is skipped (missing, a folder, not a local file).
  std::vector<std::string> skipped;
};

/// The given entries, each followed by the jars its manifest names, depth first (the order in
/// which java's class loader opens them), each file once by device and inode, whatever path
/// names it. A named entry that does not exist is skipped, as java skips it.
ReachedClassPath reachClassPath(const std::vector<std::string>& entries);

}  // namespace appbundle
