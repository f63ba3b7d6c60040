#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the tool reads of a Java class file: a class's superclass, and a module's descriptor
/// (module-info.class). Class names are binary names with dots ("javafx.application.Application").
namespace formats {

struct ModuleRequirement {
  std::string module;
  bool isStatic = false;  // "requires static": needed at compile time only, never resolved
};

struct ModuleDescriptor {
  std::string name;
  std::vector<ModuleRequirement> requirements;
  std::optional<std::string> mainClass;  // the ModuleMainClass attribute (jar --main-class)
};

/// The class's own name and its superclass's; absent for bytes that are no class file.
struct ClassNames {
  std::string name;
  std::optional<std::string> superclass;  // absent for java.lang.Object and module-info
  /// Every class its constant pool names, itself included.
  std::vector<std::string> referencedClasses;
  /// Whether it calls javafx.application.Application.launch(Class, String...): the way a main
  /// class that is no Application subclass starts one.
  bool launchesJavafxApplication = false;
};
std::optional<ClassNames> readClassNames(std::string_view bytes);

/// The descriptor in module-info.class bytes; absent for bytes that are no module's descriptor.
std::optional<ModuleDescriptor> readModuleDescriptor(std::string_view bytes);

}  // namespace formats
