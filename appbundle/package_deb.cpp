// The Debian package: dpkg-deb builds it from the staged tree and a control file whose
// dependencies dpkg-shlibdeps and the installed packages' shlibs files give.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "appbundle/package_staging.h"
#include "appbundle/tool.h"
#include "base/strings.h"
#include "platform/file_system.h"

namespace appbundle::packaging {
namespace {

namespace fs = std::filesystem;

// The library folders where Debian keeps shared libraries, each also spelled as the other half of
// a merged /usr (dpkg knows a file by the path its package gave it).
std::vector<std::string> libraryFolders() {
  std::vector<std::string> folders;
  for (const std::string& below : {std::string("/lib/") + APPBUNDLE_LIBRARY_ARCHITECTURE,
                                   std::string("/lib64"), std::string("/lib")}) {
    folders.push_back("/usr" + below);
    folders.push_back(below);
  }
  return folders;
}

// The installed Debian package of each soname that is on this machine (those that are not are
// left out), as "libplist3:amd64", found by the library's paths in one run of dpkg-query.
std::map<std::string, std::string> libraryPackages(const std::string& dpkgQuery,
                                                   const std::vector<std::string>& sonames) {
  std::vector<std::string> arguments = {"-S"};
  for (const std::string& soname : sonames) {
    bool present = false;
    for (const std::string& folder : libraryFolders()) {
      present = present || platform::itemExists(folder + "/" + soname);
    }
    if (!present) continue;
    for (const std::string& folder : libraryFolders()) arguments.push_back(folder + "/" + soname);
  }
  std::map<std::string, std::string> packages;
  if (arguments.size() == 1) return packages;
  // Paths that no package names only make the status 1; the lines of those found are there.
  platform::SubprocessResult owners = runHelper(dpkgQuery, arguments, true);
  if (base::Result<void> ran = helperRan("dpkg-query", owners); !ran) fail(ran.failure().reason);
  std::size_t start = 0;
  while (start < owners.output.size()) {
    std::size_t end = std::min(owners.output.find('\n', start), owners.output.size());
    std::string line = owners.output.substr(start, end - start);
    start = end + 1;
    std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string path = line.substr(colon + 2);
    std::string soname = path.substr(path.rfind('/') + 1);
    packages.emplace(soname, line.substr(0, colon));
  }
  return packages;
}

// The dependency on the package `qualified` for the library with this soname, as its shlibs file
// states it ("libplist3 (>= 2.2.0)"), else the package alone.
std::string debianLibraryDependency(const std::string& dpkgQuery, const std::string& qualified,
                                    const std::string& soname) {
  std::string package = qualified.substr(0, qualified.find(':'));
  // "libplist-2.0.so.3" is "libplist-2.0 3" in a shlibs file.
  std::size_t so = soname.find(".so.");
  if (so == std::string::npos) return package;
  std::string key = soname.substr(0, so) + " " + soname.substr(so + 4) + " ";
  platform::SubprocessResult shlibs =
      runHelper(dpkgQuery, {"--control-show", qualified, "shlibs"}, true);
  if (base::Result<void> ran = helperRan("dpkg-query", shlibs); !ran) fail(ran.failure().reason);
  std::string text = shlibs.exitStatus == 0 ? shlibs.output : "";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string shlib = text.substr(start, end - start);
    if (base::hasPrefix(shlib, key)) {
      return base::trimmingWhitespaceAndNewlines(shlib.substr(key.size()));
    }
    start = end + 1;
  }
  return package;
}

// Debian's installed size: KiB, each file rounded up, folders and links one each.
unsigned long long installedKilobytes(const std::string& root) {
  unsigned long long total = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename() == "DEBIAN" && it->is_directory()) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_symlink() && it->is_regular_file()) {
      total += (it->file_size() + 1023) / 1024;
    } else {
      total += 1;
    }
  }
  return total;
}

// The libraries that every ELF file of the bundle needs (the launcher, a bundled runtime, the
// application's own native libraries: SWT's need GTK), as dpkg-shlibdeps computes them (it
// reads debian/control in the folder it runs in); the bundle's own libraries it finds in their
// folders.
std::string shlibsDependencies(const Plan& plan, const Staged& staged, const std::string& work) {
  std::string folder = work + "/shlibs";
  writeFile(folder + "/debian/control", "");
  std::vector<std::string> arguments = {"-C", folder, plan.dpkgShlibdeps, "-O",
                                        "--ignore-missing-info"};
  std::vector<std::string> libraryFolders;
  for (const std::string& file : staged.bundleElf) {
    std::string parent = fs::path(file).parent_path().string();
    if (std::find(libraryFolders.begin(), libraryFolders.end(), parent) == libraryFolders.end()) {
      libraryFolders.push_back(parent);
    }
  }
  for (const std::string& parent : libraryFolders) arguments.push_back("-l" + parent);
  for (const std::string& file : staged.bundleElf) arguments.push_back("-e" + file);
  std::string text = runTool(plan.env, arguments).output;
  constexpr std::string_view kPrefix = "shlibs:Depends=";
  std::size_t at = text.find(kPrefix);
  if (at == std::string::npos) return "";
  std::string line = text.substr(at + kPrefix.size());
  return base::trimmingWhitespaceAndNewlines(line.substr(0, line.find('\n')));
}

std::string debianDependencies(const Plan& plan, const Staged& staged, const std::string& work) {
  std::vector<std::string> depends;
  std::string shlibs = shlibsDependencies(plan, staged, work);
  if (!shlibs.empty()) depends.push_back(shlibs);
  std::vector<std::string> sonames;
  for (const LoadedLibrary& library : loadedLibraries()) {
    sonames.insert(sonames.end(), library.sonames.begin(), library.sonames.end());
  }
  std::map<std::string, std::string> packages = libraryPackages(plan.dpkgQuery, sonames);
  for (const LoadedLibrary& library : loadedLibraries()) {
    std::string alternatives;
    for (const std::string& soname : library.sonames) {
      auto owner = packages.find(soname);
      if (owner == packages.end()) continue;
      alternatives += (alternatives.empty() ? "" : " | ") +
                      debianLibraryDependency(plan.dpkgQuery, owner->second, soname);
    }
    if (alternatives.empty()) {
      fail("no installed Debian package has " + library.sonames.front() +
           ", which the launcher loads; install it to package for Debian");
    }
    depends.push_back(alternatives);
  }
  if (plan.java) depends.push_back(debianJavaDependency(*plan.java));
  depends.insert(depends.end(), plan.debianDepends.begin(), plan.debianDepends.end());
  std::string text;
  for (const std::string& dependency : depends) text += (text.empty() ? "" : ", ") + dependency;
  return text;
}

// The one lintian override that a bundle in /opt needs, and those of a bundled runtime, each
// with its reason; and the launcher's embedded expat.
std::string lintianOverrides(const Plan& plan) {
  std::string installed = installedBundlePath(plan).substr(1);
  std::string text;
  if (base::hasPrefix(plan.installDir, "/opt/")) {
    text +=
        "# The application is a self-contained bundle, installed as one folder below /opt as\n"
        "# other self-contained applications are.\n" +
        plan.package + ": dir-or-file-in-opt [opt/*]\n";
  }
  text +=
      "# The launcher links expat statically: one shared library less to load at each of its\n"
      "# two starts per launch (about 0.04 ms each).\n" +
      plan.package + ": embedded-library expat [" + installed + "/Contents/MacOS/" +
      plan.executableName + "]\n";
  for (const std::string& name : plan.addedExecutables) {
    text +=
        plan.package + ": embedded-library expat [" + installed + "/Contents/MacOS/" + name + "]\n";
  }
  if (plan.runtimeName) {
    text +=
        "# The Java runtime that the bundle carries is the one it was made and tested with, laid\n"
        "# out as the runtime lays itself out; the launcher finds its library through this "
        "link.\n" +
        plan.package + ": lengthy-symlink * [" + installed + "/Contents/PlugIns/" +
        *plan.runtimeName + "/*]\n";
  }
  return text;
}

}  // namespace

void makeDeb(const Plan& plan, const std::string& work) {
  std::string root = work + "/root";
  Staged staged = stageSystemTree(plan, root);
  writeFile(root + "/usr/share/lintian/overrides/" + plan.package, lintianOverrides(plan));
  std::string depends = debianDependencies(plan, staged, work);
  std::string control =
      "Package: " + plan.package + "\nVersion: " + plan.version + "-" + plan.release +
      "\nArchitecture: " + plan.architecture.debian + "\nMaintainer: " + plan.maintainer +
      "\nInstalled-Size: " + std::to_string(installedKilobytes(root)) + "\nDepends: " + depends +
      "\nSection: misc\nPriority: optional\n" +
      (plan.homepage ? "Homepage: " + *plan.homepage + "\n" : "") +
      "Description: " + debianDescription(plan.synopsis, plan.extendedDescription) + "\n";
  platform::makeFolders(root + "/DEBIAN");
  platform::writeNewFile(root + "/DEBIAN/control", control);
  settleTree(plan, root);
  std::string made = work + "/" + plan.outputName;
  runTool(plan.dpkgDeb, {"--root-owner-group", "-Zxz", "--build", root, made});
}

}  // namespace appbundle::packaging
