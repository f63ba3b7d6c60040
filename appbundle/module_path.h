#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/class_file.h"

/// The modules of a module path given to `create`, found and resolved as java finds and resolves
/// them: each entry a module file or a folder of them, the first module of a name winning; from
/// the root modules, every module they require (but `requires static`), and with any automatic
/// module, every automatic module of the path.
namespace appbundle {

struct ModuleFile {
  std::string path;
  std::string name;
  std::vector<formats::ModuleRequirement> requirements;
  std::optional<std::string> mainClass;
  bool automatic = false;  // a plain jar: its name from Automatic-Module-Name or its file name
  bool jmod = false;       // a .jmod, which only jlink reads
};

/// The modules of the path, in its order. Raises the platform exception named "CreateError",
/// naming the option, for an entry that is neither a module file nor a folder.
std::vector<ModuleFile> observeModules(const std::vector<std::string>& modulePath);

/// The automatic module name of a jar's file name, as java derives it ("commons-io-2.11.0.jar"
/// gives "commons.io").
std::string automaticModuleName(const std::string& fileName);

struct Resolution {
  std::vector<ModuleFile> modules;        // of the path, in the path's order
  std::vector<std::string> otherModules;  // required but not on the path: the runtime's own
  /// For each of those, a module of the path that requires it (absent for a root).
  std::vector<std::pair<std::string, std::string>> requiredBy;
};

/// Resolves `roots` against the path's modules; a root or requirement that the path lacks is
/// taken for one of the runtime's modules.
Resolution resolveModules(const std::vector<std::string>& roots,
                          const std::vector<ModuleFile>& observed);

}  // namespace appbundle
