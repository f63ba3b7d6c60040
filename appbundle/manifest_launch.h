#pragma once

#include <optional>
#include <string>
#include <vector>

/// The launch attributes of a main jar's manifest, which `java -jar` honours, as the JVM options
/// that do the same for a launch with a class path.
namespace appbundle {

struct ManifestLaunch {
  std::vector<std::string> options;  // "--add-opens=java.base/java.lang=ALL-UNNAMED", ...
  std::vector<std::string> modules;  // the modules the options name
  std::vector<std::string> notes;    // what was left out, and why
};

/// What the runtime is known to offer: its modules (absent when the runtime is not known, as
/// when the launcher searches for one) and its feature version (0 when not known).
struct RuntimeOffer {
  std::optional<std::vector<std::string>> modules;
  int feature = 0;
};

/// The options for the manifest's Add-Opens, Add-Exports, Enable-Native-Access and
/// Launcher-Agent-Class. `jarInBundle` is the jar's path as a JVMOptions entry
/// ("$APP_ROOT/Contents/Java/app.jar"). Packages of modules the runtime lacks are left out.
ManifestLaunch manifestLaunchOptions(const std::string& manifest, const std::string& jarInBundle,
                                     const RuntimeOffer& runtime);

}  // namespace appbundle
