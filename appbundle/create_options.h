#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appbundle/tool.h"

namespace appbundle {

/// Where the bundle's Java runtime comes from.
enum class RuntimeForm {
  None,   // the launcher's runtime search finds one (JVMVersion matters then)
  Image,  // --runtime-image: a copy of a runtime image
  Jlink,  // --jlink: a small runtime made with the JDK's jlink
  Link,   // --link-runtime: a link to an installed runtime, for development
};

/// The options of `appbundle create`, as given.
struct CreateOptions {
  std::string name;
  std::optional<std::string> identifier;
  std::optional<std::string> mainClass;
  std::optional<std::string> mainJar;
  std::vector<std::string> jars;
  std::vector<std::string> inputs;
  std::optional<std::string> appVersion;
  std::optional<std::string> javaVersion;
  std::vector<std::string> javaOptions;
  std::vector<std::pair<std::string, std::string>> defaultOptions;
  /// Default program arguments (JVMDefaultArguments), used when a launch has none, as jpackage
  /// means `--arguments`; and the arguments always passed first (JVMArguments).
  std::vector<std::string> arguments;
  std::vector<std::string> fixedArguments;
  std::optional<std::string> workingDirectory;
  std::optional<std::string> applicationJar;
  bool privileged = false;
  /// JVMNeedsDesktop as the user says it (--needs-desktop, --no-needs-desktop); absent: what
  /// jdeps finds.
  std::optional<bool> needsDesktop;
  std::optional<std::string> icon;
  std::string destination = ".";
  bool force = false;
  bool check = true;
  RuntimeForm runtimeForm = RuntimeForm::None;
  std::string runtimeHome;
  std::vector<std::string> addModules;
  std::vector<std::string> modulePath;  // --module-path entries, split at ":"
  std::optional<std::string> module;    // --module NAME[/CLASS]
  /// jpackage's file association properties files.
  std::vector<std::string> fileAssociations;
  std::vector<std::string> urlSchemes;
  bool singleInstance = false;
  std::optional<std::string> openHandler;
  std::vector<std::string> jlinkOptions;  // in place of the default ones, when given
  bool jlinkAllModules = false;
  bool copyClassPath = true;
  std::vector<std::string> classPath;   // JVMClassPath entries of its own, after the jars
  std::vector<std::string> nativeLibs;  // folders whose contents go into Contents/MacOS
  bool startupCache = false;
  std::optional<std::string> category;
  std::optional<std::string> description;
  std::optional<std::string> copyright;
  std::optional<std::string> vendor;
  std::optional<std::string> wmClass;     // the windows' class, for the menu entry
  bool terminal = false;                  // the menu entry runs it in a terminal
  bool verbose = false;                   // every skipped manifest entry, not just their count
  std::vector<std::string> addLaunchers;  // jpackage's NAME=FILE
  bool help = false;
};

/// The words of an option value as jpackage splits them: at spaces, with single or double quotes
/// grouping (`-Dfoo="two words"` is one word, `-Dfoo=two words`). Raises the exception
/// of kind Usage, naming `option`, for an unclosed quote.
std::vector<std::string> splitOptionWords(const std::string& option, const std::string& value);

/// Reads the options; raises the exception of kind Usage for a usage error.
CreateOptions parseCreateOptions(const Arguments& arguments);

/// The text of `appbundle create --help`.
const char* createUsage();

}  // namespace appbundle
