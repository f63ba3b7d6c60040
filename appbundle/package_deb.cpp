// The Debian package: dpkg-deb builds it from the staged tree and a control file whose
// dependencies the installed packages' symbols and shlibs files give, through dpkg-shlibdeps
// where the bundle holds ELF files other than the launcher.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "appbundle/package_staging.h"
#include "appbundle/package_symbols.h"
#include "appbundle/tool.h"
#include "base/strings.h"
#include "platform/file_system.h"
#include "platform/shared_object.h"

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

// The libraries that the ELF files need (the launcher, a bundled runtime, the application's own
// native libraries: SWT's need GTK), as dpkg-shlibdeps computes them (it reads debian/control in
// the folder it runs in); the bundle's own libraries it finds in their folders.
std::string shlibsDependencies(const Plan& plan, const std::vector<std::string>& elfFiles,
                               const std::string& work) {
  std::string folder = work + "/shlibs";
  writeFile(folder + "/debian/control", "");
  std::vector<std::string> arguments = {"-C", folder, plan.dpkgShlibdeps, "-O",
                                        "--ignore-missing-info"};
  std::vector<std::string> libraryFolders;
  for (const std::string& file : elfFiles) {
    std::string parent = fs::path(file).parent_path().string();
    if (std::find(libraryFolders.begin(), libraryFolders.end(), parent) == libraryFolders.end()) {
      libraryFolders.push_back(parent);
    }
  }
  for (const std::string& parent : libraryFolders) arguments.push_back("-l" + parent);
  for (const std::string& file : elfFiles) arguments.push_back("-e" + file);
  std::string text = runTool(plan.env, arguments).output;
  constexpr std::string_view kPrefix = "shlibs:Depends=";
  std::size_t at = text.find(kPrefix);
  if (at == std::string::npos) return "";
  std::string line = text.substr(at + kPrefix.size());
  return base::trimmingWhitespaceAndNewlines(line.substr(0, line.find('\n')));
}

// The copies of the launcher among the staged ELF files: the bundle's executable and its added
// launchers.
bool isLauncherCopy(const Plan& plan, const Staged& staged, const std::string& file) {
  std::string folder = staged.bundle + "/Contents/MacOS/";
  if (file == folder + plan.executableName) return true;
  return std::any_of(plan.addedExecutables.begin(), plan.addedExecutables.end(),
                     [&](const std::string& name) { return file == folder + name; });
}

// Whether the machine's own shlibs overrides, which dpkg-shlibdeps reads before any symbols file,
// say anything.
bool haveShlibsOverrides() {
  std::optional<std::string> text = platform::readFilePrefix("/etc/dpkg/shlibs.override", 1 << 20);
  if (!text) return false;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = std::min(text->find('\n', start), text->size());
    std::string line = base::trimmingWhitespaceAndNewlines(text->substr(start, end - start));
    if (!line.empty() && line.front() != '#') return true;
    start = end + 1;
  }
  return false;
}

// The launcher's own dependency, read from the symbols files of the packages that hold the
// libraries it is linked with, as dpkg-shlibdeps would write it; absent when that takes
// dpkg-shlibdeps itself (see symbolsDependency). `packages` are the owners that the one run of
// dpkg-query found.
std::optional<std::string> launcherDependency(const Plan& plan,
                                              const std::vector<platform::ElfImports>& launchers,
                                              const std::map<std::string, std::string>& packages) {
  if (launchers.empty() || haveShlibsOverrides()) return std::nullopt;
  std::map<std::string, std::string> symbolsFiles;  // package -> its symbols file
  std::optional<std::string> dependency;
  for (const platform::ElfImports& imports : launchers) {
    std::vector<std::pair<std::string, std::string>> needed;
    for (const std::string& soname : imports.needed) {
      auto owner = packages.find(soname);
      if (owner == packages.end()) return std::nullopt;
      auto known = symbolsFiles.find(owner->second);
      if (known == symbolsFiles.end()) {
        platform::SubprocessResult symbols =
            runHelper(plan.dpkgQuery, {"--control-show", owner->second, "symbols"}, true);
        if (base::Result<void> ran = helperRan("dpkg-query", symbols); !ran) {
          fail(ran.failure().reason);
        }
        if (symbols.exitStatus != 0) return std::nullopt;
        known = symbolsFiles.emplace(owner->second, symbols.output).first;
      }
      needed.emplace_back(soname, known->second);
    }
    std::optional<std::string> own = symbolsDependency(needed, imports.undefined);
    if (!own || (dependency && *dependency != *own)) return std::nullopt;
    dependency = own;
  }
  return dependency;
}

std::string debianDependencies(const Plan& plan, const Staged& staged, const std::string& work) {
  // The launcher's copies are read here; what else the bundle holds, dpkg-shlibdeps reads.
  std::vector<platform::ElfImports> launchers;
  bool othersToo = false;
  std::vector<std::string> sonames;
  for (const LoadedLibrary& library : loadedLibraries()) {
    sonames.insert(sonames.end(), library.sonames.begin(), library.sonames.end());
  }
  for (const std::string& file : staged.bundleElf) {
    std::optional<platform::ElfImports> imports;
    if (isLauncherCopy(plan, staged, file)) imports = platform::elfImports(file);
    if (!imports) {
      othersToo = true;
      continue;
    }
    for (const std::string& soname : imports->needed) {
      if (std::find(sonames.begin(), sonames.end(), soname) == sonames.end()) {
        sonames.push_back(soname);
      }
    }
    launchers.push_back(std::move(*imports));
  }
  std::map<std::string, std::string> packages = libraryPackages(plan.dpkgQuery, sonames);
  std::vector<std::string> depends;
  std::optional<std::string> launcher =
      othersToo ? std::nullopt : launcherDependency(plan, launchers, packages);
  std::string shlibs = launcher ? *launcher : shlibsDependencies(plan, staged.bundleElf, work);
  if (!shlibs.empty()) depends.push_back(shlibs);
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
