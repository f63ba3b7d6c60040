/*
 * Turns the launch attributes of a jar's manifest into JVM options, for a launch by class path,
 * where the JVM does not apply them itself. A value that is present ends up either as an option or
 * as a note saying why it was left out, and a missing attribute reads as empty and gives neither.
 * What is known of the runtime decides between the two for modules and native access.
 */
#include "appbundle/manifest_launch.h"

#include <algorithm>

#include "formats/jar_manifest.h"

namespace appbundle {
namespace {

// A run of spaces or tabs gives no empty words, as end equals at between two separators.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> list;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find_first_of(" \t", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) list.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return list;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The Java release that first honours Enable-Native-Access=ALL-UNNAMED as an option.
constexpr int kNativeAccessRelease = 17;

}  // namespace

ManifestLaunch manifestLaunchOptions(const std::string& manifest, const std::string& jarInBundle,
                                     const RuntimeOffer& runtime) {
  ManifestLaunch launch;
  auto attribute = [&](const char* name) {
    return formats::manifestMainAttribute(manifest, name).value_or("");
  };
  for (const auto& [name, option] :
       {std::pair{"Add-Opens", "--add-opens="}, std::pair{"Add-Exports", "--add-exports="}}) {
    for (const std::string& package : words(attribute(name))) {
      // Without a slash this is the whole word, but the next branch then refuses the entry before
      // module is used.
      std::string module = package.substr(0, package.find('/'));
      if (package.find('/') == std::string::npos) {
        launch.notes.push_back(std::string(name) + " " + package +
                               ": not MODULE/PACKAGE; left out");
      } else if (runtime.modules && !has(*runtime.modules, module)) {
        launch.notes.push_back(std::string(name) + " " + package + ": the runtime has no module " +
                               module + "; left out");
      } else {
        // A runtime whose modules are not known gets here too, so each well-formed package is then
        // kept. "java.base/java.lang" becomes "--add-opens=java.base/java.lang=ALL-UNNAMED".
        launch.options.push_back(option + package + "=ALL-UNNAMED");
        // Several packages of one module, or an export after an open, still list the module once.
        if (!has(launch.modules, module)) launch.modules.push_back(module);
      }
    }
  }
  std::string nativeAccess = attribute("Enable-Native-Access");
  if (nativeAccess == "ALL-UNNAMED") {
    // An unknown release is 0 and so falls on the side of the note.
    if (runtime.feature >= kNativeAccessRelease) {
      launch.options.push_back("--enable-native-access=ALL-UNNAMED");
    } else {
      launch.notes.push_back(
          "Enable-Native-Access: left out, as the runtime is not known to be Java " +
          std::to_string(kNativeAccessRelease) + " or later (give --java-version)");
    }
  } else if (!nativeAccess.empty()) {
    launch.notes.push_back("Enable-Native-Access " + nativeAccess +
                           ": only ALL-UNNAMED is meant for a jar; left out");
  }
  // java -jar starts the agent's agentmain in the main jar; the -javaagent option starts its
  // premain, so it stands in only where the jar has one.
  if (std::string agent = attribute("Launcher-Agent-Class"); !agent.empty()) {
    if (!attribute("Premain-Class").empty()) {
      launch.options.push_back("-javaagent:" + jarInBundle);
    } else {
      launch.notes.push_back("Launcher-Agent-Class " + agent +
                             ": no JVM option starts it without a Premain-Class; left out");
    }
  }
  return launch;
}

}  // namespace appbundle
