/*
 * Turns a module path into a list of modules with distinct names, then picks from it what a set of
 * root modules needs. observeModules walks the entries and gives each module file to
 * readModuleFile, which fills in name, requirements and main class from a jar's descriptor, or
 * from its manifest and file name when it has none. resolveModules opens no files and works on
 * that list alone, so observeModules has to run first. Failures found here leave as exceptions of
 * kind Create.
 */
#include "appbundle/module_path.h"

#include <algorithm>
#include <set>

#include "base/exception.h"
#include "base/strings.h"
#include "formats/jar_file.h"
#include "platform/file_system.h"

namespace appbundle {
namespace {

[[noreturn]] void fail(const std::string& reason) {
  throw base::Exception(base::FailureKind::Create, reason);
}

bool isModuleFile(const std::string& name) {
  return base::hasSuffix(name, ".jar") || base::hasSuffix(name, ".jmod");
}

// The descriptor of a modular jar: at its root, or for a multi-release jar in the newest
// version folder that has one.
std::optional<formats::ModuleDescriptor> jarDescriptor(const std::string& path,
                                                       const formats::JarFile& jar) {
  // A descriptor at the root settles the matter; the version folders are searched only without
  // one. When nothing is returned, readModuleFile treats the jar as automatic.
  if (jar.entries.count("module-info.class") != 0) {
    if (auto bytes = formats::readJarEntry(path, "module-info.class")) {
      return formats::readModuleDescriptor(*bytes);
    }
    return std::nullopt;
  }
  int newest = 0;
  constexpr std::string_view kVersions = "META-INF/versions/";
  for (const std::string& entry : jar.entries) {
    if (!base::hasPrefix(entry, kVersions) || !base::hasSuffix(entry, "/module-info.class")) {
      continue;
    }
    // "META-INF/versions/11/module-info.class" gives "11". In
    // "META-INF/versions/module-info.class" the prefix and the suffix share a slash, so both tests
    // above pass; the text cut out is then "module-info.class", which the digit test below drops.
    std::string version =
        entry.substr(kVersions.size(), entry.find('/', kVersions.size()) - kVersions.size());
    // At most three digits, so std::stoi can neither overflow nor throw. Versions are compared as
    // numbers because as text "9" would beat "11".
    if (!version.empty() && version.find_first_not_of("0123456789") == std::string::npos &&
        version.size() < 4) {
      newest = std::max(newest, std::stoi(version));
    }
  }
  if (newest == 0) return std::nullopt;
  std::string entry = std::string(kVersions) + std::to_string(newest) + "/module-info.class";
  if (auto bytes = formats::readJarEntry(path, entry)) return formats::readModuleDescriptor(*bytes);
  return std::nullopt;
}

ModuleFile readModuleFile(const std::string& path) {
  ModuleFile module;
  module.path = path;
  std::string fileName = base::lastPathComponent(path);
  // A .jmod is not opened: its name is the file name less the five characters of the suffix, and
  // its requirements stay empty, so resolveModules goes no further from it.
  if (base::hasSuffix(path, ".jmod")) {
    module.jmod = true;
    module.name = fileName.substr(0, fileName.size() - 5);
    return module;
  }
  base::Result<formats::JarFile> jar = formats::readJarFile(path);
  if (!jar) fail("--module-path " + path + ": not a jar (" + jar.failure().reason + ")");
  if (std::optional<formats::ModuleDescriptor> descriptor = jarDescriptor(path, *jar)) {
    module.name = descriptor->name;
    module.requirements = descriptor->requirements;
    module.mainClass = descriptor->mainClass;
    return module;
  }
  module.automatic = true;
  std::optional<std::string> declared = jar->manifestAttribute("Automatic-Module-Name");
  module.name = declared ? *declared : automaticModuleName(fileName);
  if (std::optional<std::string> mainClass = jar->manifestAttribute("Main-Class")) {
    module.mainClass = base::replacingOccurrences(*mainClass, "/", ".");
  }
  return module;
}

}  // namespace

// For "foo__bar-1.2-beta.jar" the suffix goes first, then everything from "-1" on, and the run
// "__" becomes one dot: "foo.bar". A dot is added only after a letter or digit, so none can lead.
// A name without letters or digits comes out empty.
std::string automaticModuleName(const std::string& fileName) {
  std::string name =
      base::hasSuffix(fileName, ".jar") ? fileName.substr(0, fileName.size() - 4) : fileName;
  // A version: "-" followed by a digit, and all after it.
  for (std::size_t at = 0; at + 1 < name.size(); ++at) {
    if (name[at] == '-' && name[at + 1] >= '0' && name[at + 1] <= '9') {
      name.resize(at);
      break;
    }
  }
  std::string dotted;
  for (char c : name) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      dotted += c;
    } else if (!dotted.empty() && dotted.back() != '.') {
      dotted += '.';
    }
  }
  while (!dotted.empty() && dotted.back() == '.') dotted.pop_back();
  return dotted;
}

std::vector<ModuleFile> observeModules(const std::vector<std::string>& modulePath) {
  std::vector<ModuleFile> modules;
  std::set<std::string> names;
  auto add = [&](const std::string& path) {
    ModuleFile module = readModuleFile(path);
    // The name is known only once the file is read, so a jar that loses to an earlier one of the
    // same name must still be readable.
    if (names.insert(module.name).second) modules.push_back(std::move(module));
  };
  for (const std::string& entry : modulePath) {
    platform::FileStatus kind = platform::fileStatus(entry);
    if (!kind.exists()) fail("--module-path " + entry + ": no such file or folder");
    if (!kind.isFolder()) {
      if (!isModuleFile(entry))
        fail("--module-path " + entry + ": neither a .jar, a .jmod nor a folder");
      add(entry);
      continue;
    }
    base::Result<std::vector<std::string>> listed = platform::contentsOfDirectory(entry);
    if (!listed) fail("--module-path " + entry + ": cannot be read");
    std::vector<std::string> files = *listed;
    // Sorting keeps the winner among modules of one name independent of the order in which the
    // folder is listed.
    std::sort(files.begin(), files.end());
    for (const std::string& name : files) {
      std::string path = entry + "/" + name;
      platform::FileStatus file = platform::fileStatus(path);
      // Anything else in a folder, subfolders included, is passed over, while a wrong file given
      // as an entry of its own fails above.
      if (isModuleFile(name) && file.exists() && !file.isFolder()) add(path);
    }
  }
  return modules;
}

Resolution resolveModules(const std::vector<std::string>& roots,
                          const std::vector<ModuleFile>& observed) {
  std::set<std::string> resolved, other;
  // Reversed because names are taken from the back, so the first root is handled first.
  std::vector<std::string> pending(roots.rbegin(), roots.rend());
  std::vector<std::pair<std::string, std::string>> requirers;
  auto find = [&](const std::string& name) -> const ModuleFile* {
    for (const ModuleFile& module : observed) {
      if (module.name == name) return &module;
    }
    return nullptr;
  };
  bool automatic = false;
  while (!pending.empty()) {
    std::string name = pending.back();
    pending.pop_back();
    // Each name is handled once, which also ends the walk when modules require each other in a
    // circle.
    if (resolved.count(name) != 0 || other.count(name) != 0) continue;
    const ModuleFile* module = find(name);
    if (module == nullptr) {
      other.insert(name);
      continue;
    }
    resolved.insert(name);
    // The flag makes this happen once: the first automatic module reached queues them all, and
    // later ones would only queue the same names again.
    if (module->automatic && !automatic) {
      automatic = true;
      for (const ModuleFile& each : observed) {
        if (each.automatic) pending.push_back(each.name);
      }
    }
    for (const formats::ModuleRequirement& requirement : module->requirements) {
      if (!requirement.isStatic) {
        pending.push_back(requirement.module);
        // Whether the required module is on the path is not known yet, so every pair is kept and
        // the last loop filters them.
        requirers.emplace_back(requirement.module, module->name);
      }
    }
  }
  Resolution resolution;
  for (const ModuleFile& module : observed) {
    if (resolved.count(module.name) != 0) resolution.modules.push_back(module);
  }
  resolution.otherModules.assign(other.begin(), other.end());
  for (const auto& [required, by] : requirers) {
    if (other.count(required) != 0) resolution.requiredBy.emplace_back(required, by);
  }
  return resolution;
}

}  // namespace appbundle
